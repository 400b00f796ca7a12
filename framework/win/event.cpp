#include "framework/win/event.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/win/last_error.h"

namespace win {
namespace {

constexpr std::uint32_t kLongestWaitMs = 1814400000;  // 21 days

void ThrowIfEmpty(const win_handle_t& handle)
{
    if (handle.IsEmpty())
        throw exc::runtime_exc_t("Handle object is not initialized.");
}

}  // namespace

win_handle_t CreateUnnamedEvent(bool manualReset)
{
    win_handle_t event;
    CreateUnnamedEvent(event, manualReset);
    return event;
}

void CreateUnnamedEvent(win_handle_t& event, bool manualReset)
{
    HANDLE* target = event.InitPtr();
    *target = ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    if (*target == nullptr)
        ThrowLastError("Cannot create an event object.");
}

void SignalEvent(const win_handle_t& event)
{
    try {
        ThrowIfEmpty(event);
        if (!::SetEvent(event.Get()))
            ThrowLastError("SetEvent() function call failed.");
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Cannot set an event object to the signaled state.", e);
    }
}

std::uint32_t ToWaitMilliseconds(std::int32_t timeoutMs)
{
    return timeoutMs == -1 ? kLongestWaitMs : static_cast<std::uint32_t>(timeoutMs);
}

bool WaitForHandle(const win_handle_t& handle, std::int32_t timeoutMs)
{
    ThrowIfEmpty(handle);
    const DWORD result = ::WaitForSingleObject(handle.Get(), ToWaitMilliseconds(timeoutMs));
    switch (result) {
    case WAIT_OBJECT_0: return true;
    case WAIT_TIMEOUT: return false;
    case WAIT_ABANDONED:
        // The wait itself succeeded, so the last error would be a stale value.
        throw exc::win_sys_exc_t("The wait ended on an abandoned mutex.", ERROR_ABANDONED_WAIT_0);
    default: ThrowLastError("WaitForSingleObject() function call failed.");
    }
}

}  // namespace win
