/*
 * Converts between texts and numbers: decimal parsing by the C library or by a stream, hex-digit
 * checks, byte dumps and lower-cased file extensions.
 */
#include "converter/common/text_helpers.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/conversion.h"
#include "framework/strings/number_text.h"

#include <cstdlib>
#include <cwctype>
#include <set>
#include <sstream>

namespace strings {
namespace {

char HexDigit(unsigned value)
{
    if (value > 15)
        throw exc::runtime_exc_t("Unable to convert numeric to hex digit: [%1].", ToString(value));
    // Values 0 to 15 index the digit table, so 10 gives 'a'.
    return "0123456789abcdef"[value];
}

template <typename Number>
Number ReadNumber(const std::wstring& text)
{
    std::istringstream stream(WideToUtf8(text));
    // Starts at 0 so that a text with no number returns 0; a failed extraction also stores 0.
    Number value = 0;
    stream >> value;
    return value;
}

}  // namespace

std::uint64_t ToUnsigned(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const unsigned long long value = std::strtoull(begin, &end, 10);
    // end stays at begin only when nothing was parsed, so "12abc" gives 12 and "abc" throws.
    if (end == begin)
        throw exc::runtime_exc_t("Cannot convert string value to unsigned integer. Given string: [%1].", text);
    return value;
}

bool IsHexDigits(const std::wstring& text)
{
    // Built once, on the first call, and shared by every later call.
    static const std::set<wchar_t> digits = [] {
        std::set<wchar_t> set;
        for (const wchar_t c : std::wstring(L"0123456789ABCDEFabcdef"))
            set.insert(c);
        return set;
    }();
    if (text.empty())
        return false;
    for (const wchar_t c : text) {
        if (!digits.count(c))
            return false;
    }
    return true;
}

std::int32_t ParseInt32(const std::wstring& text)
{
    return ReadNumber<std::int32_t>(text);
}

std::uint32_t ParseUInt32(const std::wstring& text)
{
    return ReadNumber<std::uint32_t>(text);
}

std::string BytesToHex(std::size_t count, const void* bytes)
{
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::string text;
    // Three characters per byte covers both digits and a separator; the last byte needs no
    // separator.
    text.reserve(count * 3);
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0)
            text += ' ';
        // High nibble first: 0x0A gives '0' then 'a', so {0x0A, 0xFF} gives "0a ff".
        text += HexDigit(data[index] >> 4);
        text += HexDigit(data[index] & 0x0F);
    }
    return text;
}

}  // namespace strings

namespace win {
namespace path {

std::wstring GetExtension(const std::wstring& path)
{
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return std::wstring();
    std::wstring extension = path.substr(dot + 1);
    // towlower maps each character on its own, so "Driver.INF" gives "inf".
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(c));
    return extension;
}

}  // namespace path
}  // namespace win
