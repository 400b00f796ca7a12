#pragma once
// Small helpers shared by the exception suites.

#include "framework/exc/exc_base.h"

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace exc {

// Readable gtest output for parts and events.
inline void PrintTo(const message_part_t& part, std::ostream* out)
{
    *out << (part.trace ? "trace{" : "message{") << part.text << "}";
}

inline void PrintTo(const trace_event_t& event, std::ostream* out)
{
    *out << "event{" << event.kind << ", " << event.text << "}";
}

}  // namespace exc

namespace test {

inline exc::message_part_t Message(const std::string& text)
{
    return exc::message_part_t{text, false};
}

inline exc::message_part_t Trace(const std::string& text)
{
    return exc::message_part_t{text, true};
}

// Runs the action and hands back the exception of type E it threw (a copy).
// Any other exception passes through to the test.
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
