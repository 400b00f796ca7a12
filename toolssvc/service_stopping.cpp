/*
 * Gives service work a stop-aware pause and a check for a pending stop, both reading one event
 * handle that may be empty. It also defines the exception that ends a command when the service
 * stops.
 */
#include "toolssvc/service_stopping.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/synch/sleep.h"

#include <windows.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace toolssvc {
namespace {

// One below INFINITE, so a clamped pause still ends.
constexpr std::uint64_t kLongestPauseMs = INFINITE - 1;

}  // namespace

CServiceStoppingExc::CServiceStoppingExc(const std::string& message) : exc_base_t(message) {}

boost::shared_ptr<exc::exc_base_t> CServiceStoppingExc::Clone() const
{
    return boost::make_shared<CServiceStoppingExc>(*this);
}

void CServiceStoppingExc::Rethrow() const
{
    // Throws a copy with the derived type, so a stored exception is thrown again as
    // CServiceStoppingExc and not as its base.
    throw CServiceStoppingExc(*this);
}

std::string SkippingWhileStoppingText(const std::string& what)
{
    return "Skipping " + what + ": the service is stopping";
}

bool IsStopRequested(const win::win_handle_t& stopEvent)
{
    // A zero time-out only polls the event's state and never blocks.
    return !stopEvent.IsEmpty() && ::WaitForSingleObject(stopEvent.Get(), 0) == WAIT_OBJECT_0;
}

std::uint32_t PauseMilliseconds(std::uint64_t milliseconds)
{
    // 5000 stays 5000; 2^32 becomes 0xFFFFFFFE.
    return static_cast<std::uint32_t>(std::min(milliseconds, kLongestPauseMs));
}

bool PauseUnlessStopped(const win::win_handle_t& stopEvent, std::uint64_t milliseconds)
{
    const DWORD pause = PauseMilliseconds(milliseconds);
    if (stopEvent.IsEmpty()) {
        synch::SleepFor(pause);
        return false;
    }
    switch (::WaitForSingleObject(stopEvent.Get(), pause)) {
    case WAIT_OBJECT_0: return true;
    case WAIT_TIMEOUT: return false;
    default: throw exc::win_sys_exc_t("Failed to wait for the service's stop event.", ::GetLastError());
    }
}

}  // namespace toolssvc
