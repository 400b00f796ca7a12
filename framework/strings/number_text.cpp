#include "framework/strings/number_text.h"

namespace strings {
namespace {

std::string Unsigned(unsigned long long value)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::string(std::make_reverse_iterator(digits + count), std::make_reverse_iterator(digits));
}

std::string Signed(long long value)
{
    if (value >= 0)
        return Unsigned(static_cast<unsigned long long>(value));
    // Negating in unsigned arithmetic keeps the most negative value exact.
    return "-" + Unsigned(0ULL - static_cast<unsigned long long>(value));
}

}  // namespace

std::string ToString(unsigned int value)
{
    return Unsigned(value);
}
std::string ToString(unsigned long long value)
{
    return Unsigned(value);
}
std::string ToString(int value)
{
    return Signed(value);
}
std::string ToString(long long value)
{
    return Signed(value);
}
std::string ToString(unsigned char value)
{
    return Unsigned(value);
}
std::string ToString(bool value)
{
    return value ? "true" : "false";
}

std::string NumberToString(unsigned long long value)
{
    return Unsigned(value);
}
std::string NumberToString(int value)
{
    return Signed(value);
}

}  // namespace strings
