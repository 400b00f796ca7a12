#include "framework/synch/unnamed_semaphore.h"

#include "framework/exc/win_sys_exc.h"

#include <boost/make_shared.hpp>

#include <windows.h>

#include <utility>

namespace synch {
namespace {

const LONG kMaximumCount = 0x40000000;

}  // namespace

CWinUnnamedSemaphore::CWinUnnamedSemaphore(win::win_handle_t semaphore) : semaphore_(std::move(semaphore)) {}

void CWinUnnamedSemaphore::lock()
{
    Lock();
}

void CWinUnnamedSemaphore::unlock()
{
    Unlock();
}

void CWinUnnamedSemaphore::Lock()
{
    TryLock(-1);
}

void CWinUnnamedSemaphore::Unlock()
{
    if (!::ReleaseSemaphore(semaphore_.Get(), 1, nullptr))
        throw exc::win_sys_exc_t("Failed to unlock semaphore", ::GetLastError());
}

bool CWinUnnamedSemaphore::TryLock(std::int32_t timeoutMs)
{
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    const DWORD result = ::WaitForSingleObject(semaphore_.Get(), wait);
    if (result == WAIT_FAILED)
        throw exc::win_sys_exc_t("Failed to lock semaphore", ::GetLastError());
    return result == WAIT_OBJECT_0;
}

boost::shared_ptr<CWinUnnamedSemaphore> CreateUnnamedSemaphore()
{
    win::win_handle_t semaphore(::CreateSemaphoreW(nullptr, 1, kMaximumCount, nullptr));
    if (!semaphore)
        throw exc::win_sys_exc_t("Failed to create semaphore", ::GetLastError());
    return boost::make_shared<CWinUnnamedSemaphore>(std::move(semaphore));
}

}  // namespace synch
