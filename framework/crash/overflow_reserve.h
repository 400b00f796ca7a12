#pragma once
// Room on a thread's stack for handling that thread's own stack overflow:
// without it the system cannot even hand the overflow to the crash filter.

#include <cstddef>

namespace crash {
namespace win32 {

// Stack bytes kept for the overflow's dispatch and the crash filter's start.
constexpr std::size_t kOverflowReserve = 64 * 1024;

// Keeps kOverflowReserve bytes on the calling thread's stack for its overflow
// handling. False when the thread's stack leaves no room for it.
bool ReserveStackForOverflow() noexcept;

}  // namespace win32
}  // namespace crash
