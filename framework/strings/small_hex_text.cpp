#include "framework/strings/small_hex_text.h"

#include "framework/strings/hex_text.h"

namespace strings {

std::string ToHexDigits(std::uint8_t value)
{
    return ToHexDigits(static_cast<unsigned int>(value)).substr(6);
}

std::string ToHexDigits(std::uint16_t value)
{
    return ToHexDigits(static_cast<unsigned int>(value)).substr(4);
}

std::string PointerToHexString(const void* pointer)
{
    return ToHexString(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
}

std::string PointerToHexString(unsigned long long value)
{
    return ToHexString(value);
}

}  // namespace strings
