#pragma once
// Hexadecimal text of bytes, 16-bit values and addresses: the narrow forms
// next to the 32- and 64-bit ones of hex_text.h, lowercase and of fixed width.

#include <cstdint>
#include <string>

namespace strings {

std::string ToHexDigits(std::uint8_t value);   // 2 digits, no prefix
std::string ToHexDigits(std::uint16_t value);  // 4 digits, no prefix

// "0x" + 16 digits, as ToHexString(unsigned long long) prints any 64-bit value.
std::string PointerToHexString(const void* pointer);
std::string PointerToHexString(unsigned long long value);

}  // namespace strings
