#pragma once
// Hexadecimal text of error codes, status codes and addresses, lowercase and of
// fixed width, as exception, crash and stack texts expect them.

#include <cstdint>
#include <string>

namespace strings {

std::string ToHexString(unsigned long value);       // "0x" + 8 digits (Win32 error codes)
std::string ToHexString(long value);                // "0x" + 8 digits of the two's complement
std::string ToHexString(unsigned long long value);  // "0x" + 16 digits (addresses)

std::string ToHexDigits(unsigned int value);        // 8 digits, no prefix
std::string ToHexDigits(unsigned long long value);  // 16 digits, no prefix

// The value of a hex text, kept in 8 bits (only the last two digits count).
std::uint8_t HexToByte(const std::string& text);

}  // namespace strings
