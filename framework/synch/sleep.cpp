#include "framework/synch/sleep.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

namespace synch {
namespace {

constexpr long long kLongestSleepMs = 0x7FFFFFFF;

}  // namespace

void SleepFor(std::uint32_t milliseconds)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(milliseconds);
    for (clock::time_point now = clock::now(); now < deadline; now = clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // One more millisecond than is left, so a sleep cut short by the
        // system's tick does not end in a busy last round; the cap keeps the
        // value clear of INFINITE.
        ::Sleep(static_cast<DWORD>(std::min<long long>(left, kLongestSleepMs)) + 1);
    }
}

}  // namespace synch
