/*
 * Checks that RunOnFreshFiber runs a callback on a fiber other than the caller's, on the same
 * thread, and leaves the thread's fiber state as it was before the call. Each test runs in its own
 * std::thread, so converting to or from a fiber never touches the test runner's thread. Record
 * stores what the callback saw in the seen_t passed as the context pointer.
 */
#include "framework/crash/fresh_fiber.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

namespace {

struct seen_t {
    void* fiber = nullptr;
    DWORD thread = 0;
};

void Record(void* context)
{
    auto* seen = static_cast<seen_t*>(context);
    seen->fiber = crash::win32::CurrentFiber();
    seen->thread = ::GetCurrentThreadId();
}

TEST(FreshFiber, RunsTheWorkOnANewFiberOfTheSameThread)
{
    std::thread([] {
        ASSERT_FALSE(::IsThreadAFiber());
        seen_t seen;
        EXPECT_TRUE(crash::win32::RunOnFreshFiber(&Record, &seen));
        EXPECT_NE(nullptr, seen.fiber);
        EXPECT_EQ(::GetCurrentThreadId(), seen.thread);
        // A thread that was no fiber is none afterwards.
        EXPECT_FALSE(::IsThreadAFiber());
    }).join();
}

TEST(FreshFiber, AThreadThatIsAFiberStaysOne)
{
    std::thread([] {
        void* const own = ::ConvertThreadToFiber(nullptr);
        ASSERT_NE(nullptr, own);
        seen_t seen;
        EXPECT_TRUE(crash::win32::RunOnFreshFiber(&Record, &seen));
        // The callback's fiber must differ from the one ConvertThreadToFiber made, and
        // CurrentFiber must be back on that one afterwards.
        EXPECT_NE(own, seen.fiber);
        EXPECT_NE(nullptr, seen.fiber);
        EXPECT_TRUE(::IsThreadAFiber());
        EXPECT_EQ(own, crash::win32::CurrentFiber());
        ::ConvertFiberToThread();
    }).join();
}

}  // namespace
