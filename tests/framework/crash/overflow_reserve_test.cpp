/*
 * Checks on a fresh thread that ReserveStackForOverflow sets the thread's stack guarantee to
 * kOverflowReserve; SetThreadStackGuarantee with a value of 0 only reads the current guarantee
 * back. Where ntdll exports wine_get_version, it also checks for a guard page kOverflowReserve
 * bytes above the stack's allocation base.
 */
#include "framework/crash/overflow_reserve.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

namespace {

TEST(OverflowReserve, KeepsStackRoomForTheOverflowHandling)
{
    std::thread([] {
        ASSERT_TRUE(crash::win32::ReserveStackForOverflow());
        ULONG guarantee = 0;
        ASSERT_TRUE(::SetThreadStackGuarantee(&guarantee));
        EXPECT_EQ(crash::win32::kOverflowReserve, guarantee);

        // Under Wine a guard page marks where the reserve begins.
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (!::GetProcAddress(ntdll, "wine_get_version"))
            return;
        MEMORY_BASIC_INFORMATION stack = {};
        // The address of a local variable locates the thread's stack region and its allocation
        // base.
        ASSERT_NE(0u, ::VirtualQuery(&stack, &stack, sizeof(stack)));
        MEMORY_BASIC_INFORMATION guard = {};
        const auto* at = static_cast<const char*>(stack.AllocationBase) + crash::win32::kOverflowReserve;
        ASSERT_NE(0u, ::VirtualQuery(at, &guard, sizeof(guard)));
        EXPECT_TRUE(guard.Protect & PAGE_GUARD) << guard.Protect;
    }).join();
}

}  // namespace
