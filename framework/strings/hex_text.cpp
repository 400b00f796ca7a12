#include "framework/strings/hex_text.h"

#include "framework/exc/exc_base.h"

namespace strings {
namespace {

std::string Digits(unsigned long long value, int width)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

}  // namespace

std::string ToHexString(unsigned long value)
{
    return "0x" + Digits(value, 8);
}
std::string ToHexString(long value)
{
    return "0x" + Digits(static_cast<unsigned long>(value), 8);
}
std::string ToHexString(unsigned long long value)
{
    return "0x" + Digits(value, 16);
}
std::string ToHexDigits(unsigned int value)
{
    return Digits(value, 8);
}
std::string ToHexDigits(unsigned long long value)
{
    return Digits(value, 16);
}

std::uint8_t HexToByte(const std::string& text)
{
    if (text.empty())
        throw exc::runtime_exc_t("Failed to convert {string} to numeric type: Incorrect parameter <value: {empty}>");
    unsigned int value = 0;
    for (const char c : text) {
        unsigned int digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned int>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned int>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned int>(c - 'A' + 10);
        else
            throw exc::runtime_exc_t(std::string("Failed to convert hex-char '") + c + "' ('\\" +
                                     std::to_string(static_cast<unsigned char>(c)) + "') to number");
        value = ((value << 4) | digit) & 0xFF;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace strings
