#include "framework/system/activity_tracker.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using workload::CThreadActivityTracker;

TEST(ThreadActivityTracker, NestedOperationsRaiseAndLowerTheDepth)
{
    CThreadActivityTracker tracker;
    tracker.Enter(7);
    tracker.Enter(7);
    EXPECT_EQ(2u, tracker.Find(7)->depth);
    tracker.Leave(7);
    EXPECT_EQ(1u, tracker.Find(7)->depth);
    EXPECT_EQ(0u, tracker.GetIdleCount());
    tracker.Leave(7);
    EXPECT_EQ(0u, tracker.Find(7)->depth);
    EXPECT_EQ(1u, tracker.GetIdleCount());

    // Leaving once more, or a thread never seen, changes nothing.
    tracker.Leave(7);
    tracker.Leave(8);
    EXPECT_EQ(0u, tracker.Find(7)->depth);
    EXPECT_FALSE(tracker.Find(8));
    EXPECT_EQ(1u, tracker.GetIdleCount());

    tracker.Enter(7);
    EXPECT_EQ(1u, tracker.Find(7)->depth);
    EXPECT_EQ(0u, tracker.GetIdleCount());
}

TEST(ThreadActivityTracker, CallingThreadIsTrackedByItsId)
{
    CThreadActivityTracker tracker;
    const DWORD before = ::GetTickCount();
    tracker.Enter();
    const auto entry = tracker.Find(::GetCurrentThreadId());
    ASSERT_TRUE(entry);
    EXPECT_EQ(1u, entry->depth);
    EXPECT_GE(entry->tick - before, 0u);
    EXPECT_LE(entry->tick - before, 60000u);
    tracker.Leave();
    EXPECT_EQ(0u, tracker.Find(::GetCurrentThreadId())->depth);
}

TEST(ThreadActivityTracker, The65thIdleThreadPurgesAllIdleEntries)
{
    CThreadActivityTracker tracker;
    tracker.Enter(1);  // stays busy
    for (std::uint32_t id = 100; id < 164; ++id) {
        tracker.Enter(id);
        tracker.Leave(id);
    }
    EXPECT_EQ(65u, tracker.GetEntryCount());
    EXPECT_EQ(64u, tracker.GetIdleCount());

    tracker.Enter(164);
    tracker.Leave(164);
    EXPECT_EQ(1u, tracker.GetEntryCount());
    EXPECT_EQ(0u, tracker.GetIdleCount());
    EXPECT_EQ(1u, tracker.Find(1)->depth);
}

}  // namespace
