/*
 * Wraps a Win32 semaphore handle as a lock. Lock waits without limit through TryLock(-1), and
 * Unlock releases one count and throws when that fails. The lowercase lock/unlock pair lets
 * standard guards drive the same calls. CreateUnnamedSemaphore makes the handle with one count and
 * hands it to a shared object.
 */
#include "framework/synch/unnamed_semaphore.h"

#include "framework/logging/log_section.h"
#include "framework/win/last_error.h"

#include <boost/make_shared.hpp>

#include <windows.h>

#include <exception>
#include <utility>

namespace synch {
namespace {

const LONG kMaximumCount = 0x40000000;

// The logging call is wrapped as well, so a failure while logging cannot escape from the noexcept
// unlock().
void LogReleaseFailure(const std::exception& e) noexcept
{
    try {
        logging::DefaultSection().Error("Failed to release the semaphore held by a standard guard", e);
    } catch (...) {
    }
}

}  // namespace

CWinUnnamedSemaphore::CWinUnnamedSemaphore(win::win_handle_t semaphore) : semaphore_(std::move(semaphore)) {}

void CWinUnnamedSemaphore::lock()
{
    Lock();
}

// Standard guards call this from their destructors, where a throw would end
// the process: a failed release is logged instead, as WSynchronize does.
void CWinUnnamedSemaphore::unlock() noexcept
{
    try {
        Unlock();
    } catch (const std::exception& e) {
        LogReleaseFailure(e);
    } catch (...) {
    }
}

void CWinUnnamedSemaphore::Lock()
{
    TryLock(-1);
}

void CWinUnnamedSemaphore::Unlock()
{
    if (!::ReleaseSemaphore(semaphore_.Get(), 1, nullptr))
        win::ThrowLastError("Failed to unlock semaphore");
}

bool CWinUnnamedSemaphore::TryLock(std::int32_t timeoutMs)
{
    // Any negative time-out becomes INFINITE; for example, 0 polls once and 500 waits up to half a
    // second.
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    const DWORD result = ::WaitForSingleObject(semaphore_.Get(), wait);
    if (result == WAIT_FAILED)
        win::ThrowLastError("Failed to lock semaphore");
    // Any result other than WAIT_OBJECT_0, such as WAIT_TIMEOUT, reports false.
    return result == WAIT_OBJECT_0;
}

boost::shared_ptr<CWinUnnamedSemaphore> CreateUnnamedSemaphore()
{
    win::win_handle_t semaphore(::CreateSemaphoreW(nullptr, 1, kMaximumCount, nullptr));
    if (!semaphore)
        win::ThrowLastError("Failed to create semaphore");
    return boost::make_shared<CWinUnnamedSemaphore>(std::move(semaphore));
}

}  // namespace synch
