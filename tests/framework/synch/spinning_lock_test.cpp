#include "framework/synch/spinning_lock.h"

#include "synch_test_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(SpinningLock, HolderMayTakeItAgainAndMustReleaseItAsOften)
{
    synch::spinning_lock_t lock;
    lock.lock();
    lock.lock();
    auto other = test::Start([&] { std::lock_guard<synch::spinning_lock_t> hold(lock); });
    lock.unlock();
    // Past the spinning: the waiter sleeps until the last release.
    EXPECT_TRUE(test::IsBlocked(other));
    lock.unlock();
    EXPECT_TRUE(test::Finishes(other));
}

TEST(SpinningLock, KeepsThreadsOutOfEachOther)
{
    synch::spinning_lock_t lock;
    long shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                std::lock_guard<synch::spinning_lock_t> hold(lock);
                // Taken again inside, as the log does when a write logs.
                std::lock_guard<synch::spinning_lock_t> again(lock);
                // A read and a later write: interleaved threads would lose updates.
                const long seen = shared;
                if (i % 64 == 0)
                    std::this_thread::yield();
                shared = seen + 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(4 * 5000, shared);
}

}  // namespace
