#pragma once
// Workload counters: for each thread, the share of its wall time spent inside
// file reads and inside file writes. The file layer brackets every read and
// write with Begin and End on the matching group; the thread's frame stack
// (synch::CThreadContext) pauses an outer operation while an inner one runs.

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace workload {

class CTimeRatioCounter {
public:
    enum state_t : std::int32_t { kNew = 0, kRunning = 1, kStopped = 2 };

    CTimeRatioCounter(const boost::optional<std::int32_t>& tag, boost::posix_time::ptime lastActivity);
    CTimeRatioCounter(const CTimeRatioCounter&) = delete;
    CTimeRatioCounter& operator=(const CTimeRatioCounter&) = delete;

    // Starts a new counter, resumes a stopped one; a running one goes on.
    void StartOrResume(std::int64_t nowUs);
    // Stops a new or running counter at nowUs; a stopped one keeps its stop time.
    void Pause(std::int64_t nowUs, boost::posix_time::ptime now);
    // Pause, keeping the operation's amount when it is not 0.
    void Stop(std::int64_t nowUs, boost::posix_time::ptime now, std::uint64_t amount);
    // Adds the last busy span and the idle span up to nowUs to the sums and
    // restarts at nowUs.
    void Resume(std::int64_t nowUs);

    // Read by the owning thread; LastActivity by any thread under the group's lock.
    const boost::optional<std::int32_t>& Tag() const { return tag_; }
    state_t State() const { return state_; }
    std::int64_t StartTime() const { return start_; }
    std::int64_t StopTime() const { return stop_; }
    std::uint64_t Amount() const { return amount_; }
    boost::posix_time::ptime LastActivity() const { return lastActivity_.load(); }
    std::int64_t BusyTime() const { return busy_; }
    std::int64_t TotalTime() const { return total_; }
    // Busy time in percent of the total time.
    float Ratio() const { return ratio_; }
    std::uint64_t TotalAmount() const { return totalAmount_; }

private:
    boost::optional<std::int32_t> tag_;
    state_t state_ = kNew;
    std::int64_t start_ = 0;
    std::int64_t stop_ = 0;
    std::uint64_t amount_ = 0;
    // Written by the owning thread under any group's lock and read by sweeps
    // of other threads, so it is atomic.
    std::atomic<boost::posix_time::ptime> lastActivity_;
    std::int64_t busy_ = 0;
    std::int64_t total_ = 0;
    float ratio_ = 0;
    std::uint64_t totalAmount_ = 0;
};

class CTimeRatioCounterGroup {
public:
    using counter_ptr_t = boost::shared_ptr<CTimeRatioCounter>;
    // Counters idle longer than this are swept, and sweeps are this far apart.
    static constexpr long kSweepSeconds = 120;

    CTimeRatioCounterGroup();
    CTimeRatioCounterGroup(const CTimeRatioCounterGroup&) = delete;
    CTimeRatioCounterGroup& operator=(const CTimeRatioCounterGroup&) = delete;

    // Just before a read or write call of the calling thread.
    void Begin();
    // Just after it, with the bytes transferred; a negative amount counts as 0.
    void End(std::int64_t amount);

    // Removes the counters idle more than 120 s, when the last sweep is at
    // least 120 s ago (or the times make no sense).
    void Sweep(boost::posix_time::ptime now);

    // A copy of the thread id -> counter table.
    std::map<std::uint32_t, counter_ptr_t> GetCounters() const;

private:
    counter_ptr_t CounterOfCallingThread();
    void SweepCounters(boost::posix_time::ptime now);

    mutable std::mutex lock_;
    std::map<std::uint32_t, counter_ptr_t> counters_;
    boost::posix_time::ptime lastSweep_;
};

class CWorkloadCounters {
public:
    static constexpr std::size_t kGroupCount = 7;
    static constexpr std::size_t kReadGroup = 3;
    static constexpr std::size_t kWriteGroup = 4;

    static CWorkloadCounters& Instance();

    CTimeRatioCounterGroup& Group(std::size_t index) { return groups_.at(index); }
    CTimeRatioCounterGroup& Reads() { return groups_[kReadGroup]; }
    CTimeRatioCounterGroup& Writes() { return groups_[kWriteGroup]; }

private:
    CWorkloadCounters() = default;

    std::array<CTimeRatioCounterGroup, kGroupCount> groups_;
};

}  // namespace workload
