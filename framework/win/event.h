#pragma once
// Unnamed events and waits on any handle held by a win::win_handle_t. A holder
// may be shared between threads: one signals while others wait.

#include "framework/win/handle.h"

#include <cstdint>

namespace win {

// A new unnamed, initially non-signalled event. Throws exc::win_sys_exc_t
// "Cannot create an event object." when the system refuses.
win_handle_t CreateUnnamedEvent(bool manualReset);
// The same, stored into an empty holder; a holder that already has a handle
// throws "Handle object is already initialized." and keeps it.
void CreateUnnamedEvent(win_handle_t& event, bool manualReset);

// Sets the event to the signalled state. Any failure, an empty holder
// included, carries "Cannot set an event object to the signaled state.".
void SignalEvent(const win_handle_t& event);

// True when the handle is signalled within the time-out, false when the time
// runs out. -1 waits 21 days rather than for ever. An empty holder throws
// exc::runtime_exc_t "Handle object is not initialized."; a failed wait and an
// abandoned mutex throw exc::win_sys_exc_t.
bool WaitForHandle(const win_handle_t& handle, std::int32_t timeoutMs);

// The milliseconds WaitForHandle passes to the system for a time-out.
std::uint32_t ToWaitMilliseconds(std::int32_t timeoutMs);

}  // namespace win
