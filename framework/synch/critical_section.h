#pragma once
// A Win32 critical section: re-entrant for the thread that holds it, which must
// leave it as often as it entered.

#include "framework/synch/abstract_lock.h"

#include <windows.h>

namespace synch {

class CCriticalSection : public CAbstractLock {
public:
    CCriticalSection();
    ~CCriticalSection() override;

    void lock() override;
    void unlock() override;
    void Lock() override;
    void Unlock() override;

private:
    CRITICAL_SECTION section_;
};

}  // namespace synch
