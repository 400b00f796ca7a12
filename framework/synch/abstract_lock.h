#pragma once
// The lock interface that WSynchronize works on. The lower-case pair makes
// every lock usable with the standard scoped guards as well.

namespace synch {

class CAbstractLock {
public:
    CAbstractLock() = default;
    CAbstractLock(const CAbstractLock&) = delete;
    CAbstractLock& operator=(const CAbstractLock&) = delete;

    // Empty on purpose, not pure: a lock type overrides only what it has.
    virtual ~CAbstractLock() = default;
    virtual void lock() {}
    virtual void unlock() {}
    virtual void Lock() {}
    virtual void Unlock() {}
};

}  // namespace synch
