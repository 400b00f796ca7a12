#include "framework/logging/line_clock.h"

#include <x86intrin.h>

#include <algorithm>
#include <cstdint>

namespace logging {
namespace {

// Enough calls per run for the cheap clock to span many cycles, few enough
// that the whole choice stays in the tens of microseconds.
const int kCallsPerRun = 32;
const int kRuns = 8;

std::uint64_t CyclesOfRun(system_clock_t clock) noexcept
{
    FILETIME time;
    const std::uint64_t start = __rdtsc();
    for (int i = 0; i < kCallsPerRun; ++i)
        clock(&time);
    return __rdtsc() - start;
}

system_clock_t ChooseClock() noexcept
{
    // Missing before Windows 8 and Windows Server 2012.
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    const auto precise = kernel32 ? reinterpret_cast<system_clock_t>(reinterpret_cast<void (*)()>(
                                        ::GetProcAddress(kernel32, "GetSystemTimePreciseAsFileTime")))
                                  : nullptr;
    if (!precise)
        return &::GetSystemTimeAsFileTime;
    return CheaperClock(&::GetSystemTimeAsFileTime, precise);
}

}  // namespace

system_clock_t CheaperClock(system_clock_t first, system_clock_t second) noexcept
{
    // The best run of each: a run that was interrupted only ever looks slower.
    std::uint64_t firstBest = UINT64_MAX;
    std::uint64_t secondBest = UINT64_MAX;
    for (int run = 0; run < kRuns; ++run) {
        firstBest = std::min(firstBest, CyclesOfRun(first));
        secondBest = std::min(secondBest, CyclesOfRun(second));
    }
    return secondBest < firstBest ? second : first;
}

system_clock_t LineClock() noexcept
{
    static const system_clock_t clock = ChooseClock();
    return clock;
}

}  // namespace logging
