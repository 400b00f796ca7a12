#include "framework/synch/critical_section.h"

#include "synch_test_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(CCriticalSection, OwnerMayEnterAgainAndMustLeaveAsOften)
{
    synch::CCriticalSection section;
    section.Lock();
    section.Lock();
    auto other = test::Start([&] {
        section.Lock();
        section.Unlock();
    });
    section.Unlock();
    EXPECT_TRUE(test::IsBlocked(other));
    section.Unlock();
    EXPECT_TRUE(test::Finishes(other));
}

TEST(CCriticalSection, BothSlotPairsEnterAndLeaveTheSameSection)
{
    synch::CCriticalSection section;
    section.lock();
    section.Lock();
    auto other = test::Start([&] { std::lock_guard<synch::CCriticalSection> hold(section); });
    section.unlock();
    EXPECT_TRUE(test::IsBlocked(other));
    section.Unlock();
    EXPECT_TRUE(test::Finishes(other));
}

TEST(CCriticalSection, KeepsThreadsOutOfEachOther)
{
    synch::CCriticalSection section;
    long shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                std::lock_guard<synch::CCriticalSection> hold(section);
                // A read and a later write: interleaved threads would lose updates.
                const long seen = shared;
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
