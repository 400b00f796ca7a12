#pragma once
// Helpers shared by the XML suites.

#include "framework/exc/exc_base.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace exc {

inline void PrintTo(const message_part_t& part, std::ostream* out)
{
    *out << (part.trace ? "trace{" : "message{") << part.text << "}";
}

}  // namespace exc

namespace test {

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

inline std::vector<exc::message_part_t> OnlyMessage(const std::string& text)
{
    return {exc::message_part_t{text, false}};
}

}  // namespace test
