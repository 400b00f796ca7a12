/*
 * Turns class ids and headers into log text, with fixed names for classes 0, 1 and 100 to 107 and
 * a formatted fallback for every other id.
 */
#include "framework/io/message/message.h"

#include "framework/format/format.h"

namespace io {
namespace message {

std::string GetMessageClassName(std::int32_t messageClass)
{
    switch (messageClass) {
    case 0: return "Generic message";
    case 1: return "Exception message";
    case 100: return "NAS Main extent message";
    case 101: return "NAS Main Meta extent message";
    case 102: return "NAS Main Data extent message";
    case 103: return "NAS Secondary extent message";
    case 104: return "NAS Secondary Meta extent message";
    case 105: return "NAS Secondary Data extent message";
    case 106: return "NAS Proxy message";
    case 107: return "NAS Master message";
    // An unnamed id keeps its number in the text: 42 gives "Unknown message class (42)".
    default: return strings::Format("Unknown message class (%1)", static_cast<int>(messageClass));
    }
}

std::string MessageHeaderText(const SMessageHeader& header)
{
    // The sequence prints as unsigned, so -1 shows as 18446744073709551615.
    return strings::Format("Class: %1, Sequence: %2", GetMessageClassName(header.messageClass),
                           static_cast<unsigned long long>(header.sequence));
}

}  // namespace message
}  // namespace io
