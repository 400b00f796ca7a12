#pragma once
// The calling thread's context: the stack of workload frames that the workload
// accounting opens and closes around file reads and writes, and an optional
// tag that a context may inherit from its parent and that every new workload
// counter copies.

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>
#include <mutex>

namespace workload {
class CTimeRatioCounter;
}

namespace synch {

class CThreadContext {
public:
    using counter_ptr_t = boost::shared_ptr<workload::CTimeRatioCounter>;
    using frames_t = std::deque<counter_ptr_t>;

    // An empty context: no parent, no tag, no frames.
    CThreadContext();
    CThreadContext(const CThreadContext&) = delete;
    CThreadContext& operator=(const CThreadContext&) = delete;

    // The calling thread's context, made on its first call. The thread holds
    // one reference until it ends; callers may keep theirs longer.
    static boost::shared_ptr<CThreadContext> Current();

    // The own tag, else the parent's, else empty. May be called from any thread.
    boost::optional<std::int32_t> GetTag() const;
    void SetTag(const boost::optional<std::int32_t>& tag);
    boost::shared_ptr<CThreadContext> GetParent() const;
    // Throws exc::runtime_exc_t when the link would close a loop of parents.
    void SetParent(const boost::shared_ptr<CThreadContext>& parent);

    // The frame stack belongs to the owning thread alone and is not locked.
    // The front is the innermost open frame.
    const frames_t& Frames() const { return frames_; }
    // The innermost open frame, or empty.
    counter_ptr_t FrontFrame() const;
    void AddFrame(const counter_ptr_t& counter);
    // Removes the frame nearest the front that holds the counter. True when it
    // was the front frame, so the frame below it becomes the innermost one.
    bool RemoveFrame(const counter_ptr_t& counter);

    // Opens a workload frame: the innermost open frame is paused and the
    // counter started or resumed on top of it.
    void PushFrame(const counter_ptr_t& counter);
    // Closes the counter's frame; when it was the innermost one, the frame
    // below it is resumed. The counter stops at `now` with the operation's amount.
    void PopFrame(const counter_ptr_t& counter, boost::posix_time::ptime now, std::uint64_t amount);

private:
    boost::shared_ptr<CThreadContext> parent_;
    mutable std::recursive_mutex lock_;
    boost::optional<std::int32_t> tag_;
    frames_t frames_;
};

}  // namespace synch
