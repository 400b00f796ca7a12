#pragma once
// Helpers shared by the lock and completion suites.

#include "framework/exc/exc_base.h"
#include "support/exception_checks.h"

#include <chrono>
#include <future>
#include <ostream>
#include <stdexcept>
#include <string>

namespace test {

// Long enough for a thread that is not blocked to finish its call under Wine.
constexpr std::chrono::milliseconds kSettle{5000};
// How long a call must stay unfinished to count as blocked.
constexpr std::chrono::milliseconds kBlocked{200};

// Starts the call on a thread of its own.
template <typename Action>
auto Start(Action&& action)
{
    return std::async(std::launch::async, std::forward<Action>(action));
}

template <typename T>
bool IsBlocked(std::future<T>& call)
{
    return call.wait_for(kBlocked) == std::future_status::timeout;
}

template <typename T>
bool Finishes(std::future<T>& call)
{
    return call.wait_for(kSettle) == std::future_status::ready;
}

}  // namespace test
