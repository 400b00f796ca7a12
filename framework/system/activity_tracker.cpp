/*
 * Keeps, for each thread id, how deeply the thread is nested in tracked work and when it last
 * entered or left, all under one recursive mutex. Enter creates or revives an entry and raises its
 * depth. Leave lowers the depth, and at zero the entry stays behind as idle. Once idle entries
 * exceed kMaxIdleEntries, every entry with depth zero is erased at once.
 */
#include "framework/system/activity_tracker.h"

#include <windows.h>

namespace workload {

using lock_t = std::lock_guard<std::recursive_mutex>;

CThreadActivityTracker& CThreadActivityTracker::Instance()
{
    static CThreadActivityTracker tracker;
    return tracker;
}

void CThreadActivityTracker::Enter()
{
    Enter(::GetCurrentThreadId());
}

void CThreadActivityTracker::Leave()
{
    Leave(::GetCurrentThreadId());
}

void CThreadActivityTracker::Enter(std::uint32_t threadId)
{
    const lock_t hold(lock_);
    // emplace leaves an existing entry untouched; inserted.second tells a new entry (depth 0,
    // never counted as idle) from a revived one.
    const auto inserted = threads_.emplace(threadId, activity_t());
    activity_t& entry = inserted.first->second;
    // An idle entry becomes busy again; the count never goes below 0.
    if (!inserted.second && entry.depth == 0 && idleCount_ > 0)
        --idleCount_;
    entry.tick = ::GetTickCount();
    ++entry.depth;
}

void CThreadActivityTracker::Leave(std::uint32_t threadId)
{
    const lock_t hold(lock_);
    const auto found = threads_.find(threadId);
    if (found == threads_.end() || found->second.depth == 0)
        return;
    found->second.tick = ::GetTickCount();
    if (--found->second.depth != 0)
        return;
    // With the limit at 64, the Leave that makes the 65th idle entry purges them all and resets
    // the count to 0.
    if (++idleCount_ > kMaxIdleEntries)
        PurgeIdle();
}

void CThreadActivityTracker::PurgeIdle()
{
    for (auto entry = threads_.begin(); entry != threads_.end();) {
        if (entry->second.depth == 0)
            entry = threads_.erase(entry);
        else
            ++entry;
    }
    idleCount_ = 0;
}

boost::optional<CThreadActivityTracker::activity_t> CThreadActivityTracker::Find(std::uint32_t threadId) const
{
    const lock_t hold(lock_);
    const auto found = threads_.find(threadId);
    if (found == threads_.end())
        return boost::none;
    return found->second;
}

std::size_t CThreadActivityTracker::GetEntryCount() const
{
    const lock_t hold(lock_);
    return threads_.size();
}

std::size_t CThreadActivityTracker::GetIdleCount() const
{
    const lock_t hold(lock_);
    return idleCount_;
}

}  // namespace workload
