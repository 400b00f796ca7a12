#pragma once
// Number and hex-digit helpers for INF and registry texts.

#include <cstddef>
#include <cstdint>
#include <string>

namespace strings {

// Decimal text to a number as the C library reads it: leading blanks skipped,
// an optional sign, digits up to the first other character; out of range
// saturates. Throws exc::runtime_exc_t when no character could be read.
std::uint64_t ToUnsigned(const std::string& text);

// True for a non-empty text of 0-9, A-F and a-f alone.
bool IsHexDigits(const std::wstring& text);

// One decimal number read from the start of the text by a narrow input
// stream; 0 when the text holds none. Never throws for the text's content.
std::int32_t ParseInt32(const std::wstring& text);
std::uint32_t ParseUInt32(const std::wstring& text);

// The bytes as lower-case hex pairs separated by one blank ("0a ff").
std::string BytesToHex(std::size_t count, const void* bytes);

}  // namespace strings

namespace win {
namespace path {

// The characters after the last '.', lower-cased; empty when there is no
// '.' or nothing after it. Separators are not looked at: in C:\dir.d\file the
// extension is "d\file".
std::wstring GetExtension(const std::wstring& path);

}  // namespace path
}  // namespace win
