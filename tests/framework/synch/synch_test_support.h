#pragma once
// Helpers shared by the lock and completion suites.

#include "framework/exc/exc_base.h"

#include <chrono>
#include <future>
#include <ostream>
#include <stdexcept>
#include <string>

namespace exc {

inline void PrintTo(const message_part_t& part, std::ostream* out)
{
    *out << (part.trace ? "trace{" : "message{") << part.text << "}";
}

}  // namespace exc

namespace test {

// Long enough for a thread that is not blocked to finish its call under Wine.
constexpr std::chrono::milliseconds kSettle{5000};
// How long a call must stay unfinished to count as blocked.
constexpr std::chrono::milliseconds kBlocked{200};

// Runs the action and hands back the exception of type E it threw (a copy).
template <typename E, typename Action>
E ThrownBy(Action&& action)
{
    try {
        action();
    } catch (const E& e) {
        return e;
    }
    throw std::logic_error("the action threw nothing");
}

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
