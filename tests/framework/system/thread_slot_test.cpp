#include "framework/system/thread_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> alive{0};

struct Counted {
    Counted() { ++alive; }
    ~Counted() { --alive; }
    int value = 0;
};

TEST(ThreadSlot, EachThreadHasItsOwnValueAndItEndsWithTheThread)
{
    synch::thread_slot_t<Counted> slot;
    slot.Get().value = 1;
    const int before = alive;

    std::vector<std::thread> threads;
    std::atomic<int> sawFresh{0};
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&slot, &sawFresh, i] {
            if (slot.Get().value == 0)
                ++sawFresh;
            slot.Get().value = 100 + i;
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(16, sawFresh);
    EXPECT_EQ(before, alive);  // every thread's value was destroyed at its exit
    EXPECT_EQ(1, slot.Get().value);
}

TEST(ThreadSlot, ValuesSurviveHeapChurnBetweenThreads)
{
    // Values with heap parts of their own, destroyed at exit of many threads
    // while others allocate: a destructor running on freed storage shows here.
    static synch::thread_slot_t<std::vector<std::vector<int>>> slot;
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([] {
                slot.Get().assign(8, std::vector<int>(64, 7));
                std::vector<std::string> churn(32, std::string(200, 'x'));
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_TRUE(slot.Get().empty());
}

}  // namespace
