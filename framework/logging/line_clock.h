#pragma once
// The clock behind the log's time stamps. The system offers two clocks of the
// same time: the plain one, which Windows reads from memory it shares with
// every process, and the precise one, which asks the performance counter.
// Which is cheaper depends on the system underneath (Wine answers the plain
// one more slowly than the precise one), so the log measures both once and
// keeps the cheaper.

#include <windows.h>

namespace logging {

using system_clock_t = VOID(WINAPI*)(LPFILETIME);

// The log's clock, chosen on the first call.
system_clock_t LineClock() noexcept;

// Of two clocks, the one whose calls took fewer processor cycles in the best
// of a few short runs; `first` when they cost the same.
system_clock_t CheaperClock(system_clock_t first, system_clock_t second) noexcept;

}  // namespace logging
