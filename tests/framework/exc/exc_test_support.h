#pragma once
// Small helpers shared by the exception suites.

#include "framework/exc/exc_base.h"
#include "support/exception_checks.h"

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace test {

// Runs the action on a thread of its own and returns that thread's Win32 id.
template <typename Action>
std::uint32_t RunOnOtherThread(Action&& action)
{
    std::uint32_t id = 0;
    std::thread worker([&] {
        id = ::GetCurrentThreadId();
        action();
    });
    worker.join();
    return id;
}

}  // namespace test
