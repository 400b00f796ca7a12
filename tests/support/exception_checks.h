#pragma once
// Checks on thrown exceptions shared by every suite.

#include "framework/exc/exc_base.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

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

// Runs the action and hands back the exception of type E it threw (a copy).
// An action that throws nothing fails the test; any other exception passes
// through to it.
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

inline exc::message_part_t Message(const std::string& text)
{
    return exc::message_part_t{text, false};
}

inline exc::message_part_t Trace(const std::string& text)
{
    return exc::message_part_t{text, true};
}

inline std::vector<exc::message_part_t> OnlyMessage(const std::string& text)
{
    return {Message(text)};
}

inline std::vector<std::string> PartTexts(const exc::exc_base_t& e)
{
    std::vector<std::string> texts;
    for (const auto& part : e.GetParts())
        texts.push_back(part.text);
    return texts;
}

}  // namespace test
