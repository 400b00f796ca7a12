#pragma once
// The strict UTF-16 and UTF-8 conversions used at the library's boundary:
// every malformed sequence fails with a text that names the offending value,
// instead of being replaced as the system conversions do.

#include <cstddef>
#include <string>

namespace capi {

// UTF-16 units in little-endian byte order to UTF-8; an odd byte count fails
// with "Incomplete UTF16 character".
std::string Utf16ToUtf8(const void* data, std::size_t byteCount);
// A NUL-terminated text; null gives an empty text.
std::string Utf16ToUtf8(const wchar_t* text);

// Overlong forms are accepted; surrogate code points and values above
// 0x10FFFF are not.
std::wstring Utf8ToUtf16(const std::string& text);

}  // namespace capi
