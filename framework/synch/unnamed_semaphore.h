#pragma once
// An unnamed Win32 semaphore used as a lock: one count admits one holder, and
// the holder itself is not let in twice. Any thread may release it; each
// release adds one count.

#include "framework/synch/abstract_lock.h"
#include "framework/win/handle.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace synch {

class IUnnamedSemaphore : public CAbstractLock {
public:
    // Waits for one count; a negative time-out waits without limit. False when
    // the time ran out; throws exc::win_sys_exc_t when the wait itself failed.
    virtual bool TryLock(std::int32_t timeoutMs) = 0;
};

class CWinUnnamedSemaphore : public IUnnamedSemaphore {
public:
    explicit CWinUnnamedSemaphore(win::win_handle_t semaphore);

    void lock() override;
    // Never throws, so standard guards may call it from their destructors; a
    // failing release is written to the default log section.
    void unlock() noexcept override;
    void Lock() override;
    // Throws exc::win_sys_exc_t, e.g. when the count is already at its maximum.
    void Unlock() override;
    bool TryLock(std::int32_t timeoutMs) override;

private:
    win::win_handle_t semaphore_;
};

// Initial count 1, maximum 0x40000000. Throws exc::win_sys_exc_t.
boost::shared_ptr<CWinUnnamedSemaphore> CreateUnnamedSemaphore();

}  // namespace synch
