/*
 * Turns the attribute and element texts of config.xml into typed optional values. Each reader asks
 * TryGetAttribute first, so an absent attribute becomes unset. Numbers are then parsed with a
 * string stream, bools with ParseBool and texts with StrictUtf8ToWide, whose conversion errors are
 * the only exceptions that escape.
 */
#include "toolssvc/spec/attribute_readers.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/case_table.h"
#include "framework/strings/text_tools.h"

#include <windows.h>

#include <climits>
#include <sstream>

namespace toolssvc {
namespace {

// Stream extraction of an unsigned type wraps a negative number around ("-1"
// reads as 4294967295), so a minus in front of the digits is refused first.
template <typename T>
boost::optional<T> ExtractNumber(const std::string& text, bool allowMinus)
{
    std::istringstream stream(text);
    // std::ws skips leading white space, so " -1" is caught by the minus check as well.
    stream >> std::ws;
    if (!allowMinus && stream.peek() == '-')
        return boost::none;
    T value{};
    // Extraction fails when there are no digits and when the value is outside T's range, so "abc"
    // and "4294967296" give unset while "42abc" gives 42.
    if (!(stream >> value))
        return boost::none;
    return value;
}

[[noreturn]] void ThrowInvalidUtf8(const std::string& text, DWORD code)
{
    throw exc::win_sys_exc_t("Multibyte UTF8 string cannot be converted to unicode string. Source string: [%1]", text,
                             code);
}

}  // namespace

boost::optional<std::uint32_t> ReadOptionalNumberAttribute(const XmlNode& element, const std::string& name)
{
    std::string text;
    if (!element.TryGetAttribute(name, text))
        return boost::none;
    return ExtractNumber<std::uint32_t>(text, false);
}

boost::optional<std::int32_t> ReadOptionalIntAttribute(const XmlNode& element, const std::string& name)
{
    std::string text;
    if (!element.TryGetAttribute(name, text))
        return boost::none;
    return ExtractNumber<std::int32_t>(text, true);
}

boost::optional<std::wstring> ReadOptionalStringAttribute(const XmlNode& element, const std::string& name)
{
    std::string text;
    if (!element.TryGetAttribute(name, text))
        return boost::none;
    // Extraction stops at white space: "  eth0 x" gives "eth0", and a blank text gives unset.
    std::istringstream stream(text);
    std::string word;
    if (!(stream >> word))
        return boost::none;
    return StrictUtf8ToWide(word);
}

boost::optional<std::wstring> ReadOptionalTextAttribute(const XmlNode& element, const std::string& name)
{
    std::string text;
    if (!element.TryGetAttribute(name, text))
        return boost::none;
    return StrictUtf8ToWide(text);
}

boost::optional<bool> ReadOptionalBoolAttribute(const XmlNode& element, const std::string& name)
{
    std::string text;
    if (!element.TryGetAttribute(name, text))
        return boost::none;
    return ParseBool(text);
}

boost::optional<bool> ParseBool(const std::string& utf8Text)
{
    // Only the space character is removed, so " T R U E " reads as true while a tab keeps the text
    // unreadable; invalid UTF-8 throws before any comparison.
    const std::wstring folded = strings::ReplaceAll(strings::ToLower(StrictUtf8ToWide(utf8Text)), L" ", L"");
    if (folded == L"true" || folded == L"1")
        return true;
    if (folded == L"false" || folded == L"0")
        return false;
    return boost::none;
}

std::wstring ReadElementText(const XmlNode& element)
{
    return StrictUtf8ToWide(element.GetText());
}

std::wstring StrictUtf8ToWide(const std::string& text)
{
    // Empty text returns early because a zero length makes the sizing call return 0, which is
    // treated as a failure below.
    if (text.empty())
        return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        ThrowInvalidUtf8(text.substr(0, 128), ERROR_ARITHMETIC_OVERFLOW);
    const int length = static_cast<int>(text.size());
    // Two passes: the call without a buffer returns the number of UTF-16 units needed, and the
    // second fills a string of exactly that size. MB_ERR_INVALID_CHARS makes an invalid sequence
    // fail the call instead of being replaced.
    const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0)
        ThrowInvalidUtf8(text, ::GetLastError());
    std::wstring result(static_cast<std::size_t>(needed), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, &result[0], needed) <= 0)
        ThrowInvalidUtf8(text, ::GetLastError());
    return result;
}

}  // namespace toolssvc
