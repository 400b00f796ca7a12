#include "framework/strings/date_text.h"

#include "framework/exc/exc_base.h"
#include "framework/format/format.h"

#include <cstring>
#include <ctime>

namespace strings {
namespace {

constexpr std::size_t kTextBufferSize = 256;

// The conversions of the system's msvcrt. Its strftime hands any other one to
// the invalid-parameter handler, which may end the process; we throw instead.
bool HasOnlyKnownConversions(const char* format)
{
    static const char kConversions[] = "aAbBcdHIjmMpSUwWxXyYzZ%";
    for (const char* c = format; *c != '\0'; ++c) {
        if (*c != '%')
            continue;
        if (*++c == '#')
            ++c;
        if (*c == '\0' || std::strchr(kConversions, *c) == nullptr)
            return false;
    }
    return true;
}

}  // namespace

std::string DateTimeToString(std::int64_t seconds, const std::string& format)
{
    std::tm calendar{};
    const __time64_t time = seconds;
    if (::_gmtime64_s(&calendar, &time) != 0)
        throw exc::runtime_exc_t(Format("Failed to convert DateTime to calendar time. Time: {}", seconds));

    char text[kTextBufferSize];
    const std::size_t length =
        HasOnlyKnownConversions(format.c_str()) ? std::strftime(text, sizeof(text), format.c_str(), &calendar) : 0;
    if (length == 0)
        throw exc::runtime_exc_t(Format("Can't convert DateTime to string with format [%1].", format));
    return std::string(text, length);
}

}  // namespace strings
