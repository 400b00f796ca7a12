#pragma once
// Which threads are inside a synchronous file operation, since when and how
// deeply nested. Entries of threads that went idle are purged in batches.

#include <boost/optional.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace workload {

class CThreadActivityTracker {
public:
    struct activity_t {
        std::uint32_t tick = 0;  // GetTickCount() of the last Enter or Leave
        std::uint32_t depth = 0;
    };

    // Idle entries are kept until more than this many have gathered.
    static constexpr std::size_t kMaxIdleEntries = 64;

    CThreadActivityTracker() = default;
    CThreadActivityTracker(const CThreadActivityTracker&) = delete;
    CThreadActivityTracker& operator=(const CThreadActivityTracker&) = delete;

    static CThreadActivityTracker& Instance();

    // At the start and at the end (also a failed one) of a file operation of
    // the calling thread.
    void Enter();
    void Leave();
    // The same for a given thread id.
    void Enter(std::uint32_t threadId);
    void Leave(std::uint32_t threadId);

    boost::optional<activity_t> Find(std::uint32_t threadId) const;
    std::size_t GetEntryCount() const;
    std::size_t GetIdleCount() const;

private:
    void PurgeIdle();

    mutable std::recursive_mutex lock_;
    std::map<std::uint32_t, activity_t> threads_;
    std::size_t idleCount_ = 0;
};

}  // namespace workload
