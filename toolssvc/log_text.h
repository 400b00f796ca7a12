#pragma once
// Wide texts in the service's log lines. A text that cannot be converted
// leaves its place in the line empty instead of losing the whole line.

#include "framework/strings/conversion.h"

#include <string>

namespace toolssvc {

inline std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8NoThrow(text);
}

}  // namespace toolssvc
