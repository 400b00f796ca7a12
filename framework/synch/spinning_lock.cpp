#include "framework/synch/spinning_lock.h"

namespace synch {

void spinning_lock_t::lock() noexcept
{
    const DWORD self = ::GetCurrentThreadId();
    // Only this thread stores its own id, so a stale value is never its own.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    bool taken = false;
    for (unsigned spin = 0; spin < kSpins; ++spin) {
        taken = ::TryAcquireSRWLockExclusive(&lock_) != FALSE;
        if (taken)
            break;
        // Now and then the processor goes to another thread: on a busy
        // machine that may be the holder, waiting for a processor.
        if (spin % 64 == 63)
            ::SwitchToThread();
        else
            ::YieldProcessor();
    }
    if (!taken)
        ::AcquireSRWLockExclusive(&lock_);
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

void spinning_lock_t::unlock() noexcept
{
    if (--depth_ != 0)
        return;
    owner_.store(0, std::memory_order_relaxed);
    ::ReleaseSRWLockExclusive(&lock_);
}

}  // namespace synch
