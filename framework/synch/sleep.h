#pragma once
// A plain pause of the calling thread. It watches no event: code that must end
// early on a stop waits on that event instead.

#include <cstdint>

namespace synch {

// Returns once the monotonic clock has passed the deadline, even when the
// system wakes the thread early.
void SleepFor(std::uint32_t milliseconds);

}  // namespace synch
