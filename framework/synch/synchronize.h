#pragma once
// The scoped guard over a shared lock: locks when made, unlocks when destroyed.
// It keeps the lock alive while it holds it, and its destructor never throws.

#include "framework/synch/abstract_lock.h"

#include <boost/shared_ptr.hpp>

class WSynchronize {
public:
    // An empty pointer throws exc::runtime_exc_t before anything is locked.
    explicit WSynchronize(const boost::shared_ptr<synch::CAbstractLock>& lock);
    // A failing unlock is written to the default log section, never thrown.
    ~WSynchronize();
    WSynchronize(const WSynchronize&) = delete;
    WSynchronize& operator=(const WSynchronize&) = delete;

private:
    boost::shared_ptr<synch::CAbstractLock> lock_;
};
