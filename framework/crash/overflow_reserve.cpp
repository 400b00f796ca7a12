#include "framework/crash/overflow_reserve.h"

#include <windows.h>

namespace crash {
namespace win32 {
namespace {

constexpr ULONG_PTR kPage = 4096;

bool RunsOnWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Wine commits a thread's whole stack and guards only its second-lowest
// page, so an overflow is noticed with less than a page left, too little to
// dispatch it: the thread just ends. A guard page higher up, inside the
// guaranteed bytes, makes Wine raise the overflow there instead.
bool GuardAboveTheReserve()
{
    // The stack's reservation starts at its lowest page.
    MEMORY_BASIC_INFORMATION stack = {};
    if (!::VirtualQuery(&stack, &stack, sizeof(stack)))
        return false;
    const auto guard = reinterpret_cast<ULONG_PTR>(stack.AllocationBase) + kOverflowReserve;
    const auto here = reinterpret_cast<ULONG_PTR>(&stack);
    // The guard must lie well below the frames in use.
    if (here < guard + 4 * kOverflowReserve)
        return false;
    DWORD previous = 0;
    return ::VirtualProtect(reinterpret_cast<void*>(guard), kPage, PAGE_READWRITE | PAGE_GUARD, &previous) != FALSE;
}

}  // namespace

bool ReserveStackForOverflow() noexcept
{
    ULONG guarantee = static_cast<ULONG>(kOverflowReserve);
    if (!::SetThreadStackGuarantee(&guarantee))
        return false;
    static const bool wine = RunsOnWine();
    return !wine || GuardAboveTheReserve();
}

}  // namespace win32
}  // namespace crash
