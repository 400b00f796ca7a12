#pragma once
// UTC date and time text.

#include <cstdint>
#include <string>

namespace strings {

// `seconds` since 1970-01-01 UTC printed with the C run-time's strftime rules
// (at most 255 bytes). Throws exc::runtime_exc_t for a time before 1970 or
// beyond the run-time's range, and for a format that gives empty text, too
// long a text or uses a conversion the run-time does not know.
std::string DateTimeToString(std::int64_t seconds, const std::string& format);

}  // namespace strings
