#pragma once
// A recursive lock for short holds by a few busy threads. A waiter first
// spins, trying again and again and now and then giving its processor to
// another thread, and sleeps only when the holder keeps the lock longer: a
// lock that puts its waiters to sleep at once lets them form a queue in which
// every hand-over waits for a thread to wake up.

#include <windows.h>

#include <atomic>

namespace synch {

class spinning_lock_t {
public:
    spinning_lock_t() = default;
    spinning_lock_t(const spinning_lock_t&) = delete;
    spinning_lock_t& operator=(const spinning_lock_t&) = delete;

    // The holder may take it again; it must release it as often.
    void lock() noexcept;
    void unlock() noexcept;

    // Tries before a waiter sleeps.
    static constexpr unsigned kSpins = 1000;

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::atomic<DWORD> owner_{0};
    unsigned depth_ = 0;
};

}  // namespace synch
