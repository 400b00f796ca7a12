#pragma once
// What the work of the service does once it is asked to stop: pauses end on
// the stop event, and an outside program that runs is left to finish on its
// own rather than ended part-way (an installer or netsh ended half-way can
// leave the machine half-configured).

#include "framework/exc/exc_base.h"
#include "framework/win/handle.h"

#include <cstdint>
#include <string>

namespace toolssvc {

// Ends a command because the service is stopping. Whoever throws it has
// logged what it left behind; the command worker only skips what is left.
class CServiceStoppingExc : public exc::exc_base_t {
public:
    explicit CServiceStoppingExc(const std::string& message);

    boost::shared_ptr<exc::exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;
};

// The line of a step that a stop makes the service leave out:
// "Skipping <what>: the service is stopping".
std::string SkippingWhileStoppingText(const std::string& what);

// True when the holder holds an event that is set. An empty holder (a
// command run outside the service) never is.
bool IsStopRequested(const win::win_handle_t& stopEvent);

// The milliseconds a pause hands to the system: a pause that reaches the
// value meaning "no time-out" (0xFFFFFFFF) waits the longest finite time.
std::uint32_t PauseMilliseconds(std::uint64_t milliseconds);

// Pauses the calling thread; true when the stop event was set before the time
// ran out. With an empty holder it is a plain pause. Throws
// exc::win_sys_exc_t when the wait fails.
bool PauseUnlessStopped(const win::win_handle_t& stopEvent, std::uint64_t milliseconds);

}  // namespace toolssvc
