#pragma once
// Conversions between UTF-16 (std::wstring), UTF-8 and the ANSI code page
// (std::string). Throwing forms raise exc::win_sys_exc_t; NoThrow forms return
// a fixed fallback text instead.

#include <string>

namespace strings {

std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8NoThrow(const std::wstring& text) noexcept;
std::wstring Utf8ToWide(const std::string& text);
std::wstring Utf8ToWideNoThrow(const std::string& text) noexcept;

std::string WideToAnsi(const std::wstring& text);
std::string WideToAnsiNoThrow(const std::wstring& text) noexcept;
std::wstring AnsiToWide(const std::string& text);
std::wstring AnsiToWideNoThrow(const std::string& text) noexcept;

// For system texts that arrive in the ANSI code page; gives the input back
// unchanged when it cannot be converted.
std::string AnsiToUtf8NoThrow(const std::string& text) noexcept;

namespace detail {

// What Utf8ToWideNoThrow gives when the conversion fails: a fixed prefix and
// two characters per source byte, each half-byte OR 0x30, so the raw bytes
// can still be read back from a log line.
std::wstring Utf8FailureText(const std::string& text);

}  // namespace detail

}  // namespace strings
