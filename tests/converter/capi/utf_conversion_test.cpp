/*
 * Checks conversion between UTF-16 and UTF-8 in both directions. Valid texts at each boundary of
 * the UTF-8 length must round-trip, and a null pointer gives an empty string. Overlong UTF-8 forms
 * decode without error. Malformed input throws a runtime_exc_t whose single part names the
 * offending unit or value as 16 hex digits.
 */
#include "converter/capi/utf_conversion.h"

#include "framework/exc/exc_base.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct valid_case_t {
    std::wstring wide;
    std::string utf8;
};

TEST(UtfConversionTest, ValidTextsConvertBothWays)
{
    // Each pair sits where the UTF-8 length changes: U+007F/U+0080 go from one to two bytes,
    // U+07FF/U+0800 from two to three, U+FFFF is the last three-byte value, and the surrogate pair
    // D800 DC00 gives U+10000, the first four-byte value.
    const std::vector<valid_case_t> cases = {
        {L"", ""},
        {L"plain", "plain"},
        {L"\u007f\u0080", "\x7f\xc2\x80"},
        {L"\u07ff\u0800", "\xdf\xbf\xe0\xa0\x80"},
        {L"\uffff", "\xef\xbf\xbf"},
        {L"\xd800\xdc00", "\xf0\x90\x80\x80"},  // U+10000
        {L"\xdbff\xdfff", "\xf4\x8f\xbf\xbf"},  // U+10FFFF
        {L"a\xd83d\xde00z", "a\xf0\x9f\x98\x80z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capi::Utf16ToUtf8(c.wide.c_str()), c.utf8);
        EXPECT_EQ(capi::Utf8ToUtf16(c.utf8), c.wide);
    }
    // The cast selects the pointer overload; a null pointer yields an empty string instead of
    // throwing.
    EXPECT_EQ(capi::Utf16ToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(UtfConversionTest, OverlongUtf8FormsAreAccepted)
{
    // C1 81 decodes as (0x01 << 6) | 0x01 = 0x41, and E0 81 81 as (0 << 12) | (1 << 6) | 1 = 0x41,
    // so both give 'A'. The decoder does not reject overlong forms.
    EXPECT_EQ(capi::Utf8ToUtf16("\xc1\x81"), L"A");
    EXPECT_EQ(capi::Utf8ToUtf16("\xe0\x81\x81"), L"A");
}

struct invalid_case_t {
    std::string input;  // UTF-16 bytes, or UTF-8 text
    std::string text;
};

// Lays each 16-bit unit out as little-endian bytes, low byte first, so 0xDC00 becomes "\x00\xDC".
// halfUnit appends one stray byte to make the length odd.
std::string Units(const std::vector<unsigned> units, bool halfUnit = false)
{
    std::string bytes;
    for (unsigned unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    if (halfUnit)
        bytes += 'x';
    return bytes;
}

TEST(UtfConversionTest, MalformedUtf16NamesTheOffendingUnit)
{
    // A unit from DC00 to DFFF in the first position, or a non-low unit after D800, is reported
    // with its own value. A trailing D800..DBFF with nothing after it is an incomplete pair, and
    // an odd byte count is an incomplete character.
    const std::vector<invalid_case_t> cases = {
        {Units({0xDC00}), "Invalid UTF16 high surrogate character '0x000000000000dc00'"},
        {Units({'a', 0xDFFF}), "Invalid UTF16 high surrogate character '0x000000000000dfff'"},
        {Units({0xD800, 'b'}), "Invalid UTF16 low surrogate character '0x0000000000000062'"},
        {Units({0xD800, 0xD800}), "Invalid UTF16 low surrogate character '0x000000000000d800'"},
        {Units({'a', 0xDBFF}), "Incomplete UTF16 surrogate pair"},
        {Units({'a'}, true), "Incomplete UTF16 character"},
    };
    for (const auto& c : cases) {
        // The pointer-and-byte-count overload takes raw bytes, so odd lengths can be expressed.
        auto e = test::ThrownBy<exc::runtime_exc_t>([&] { capi::Utf16ToUtf8(c.input.data(), c.input.size()); });
        EXPECT_EQ(test::PartTexts(e), std::vector<std::string>{c.text});
    }
}

TEST(UtfConversionTest, MalformedUtf8NamesTheOffendingValue)
{
    // Lone continuation bytes and the lead bytes F8 and FF are refused. After C3 the bad
    // continuation '(' is named, not the lead byte. Well-formed sequences that decode to a
    // surrogate (ED A0 80 gives 0xD000 | 0x800 = 0xD800) or to a value above U+10FFFF (F4 90 80 80
    // gives 0x100000 + 0x10000 = 0x110000) fail as UTF32 values.
    const std::vector<invalid_case_t> cases = {
        {"\x80", "Invalid UTF8 character '0x0000000000000080'"},
        {"a\xbf", "Invalid UTF8 character '0x00000000000000bf'"},
        {"\xf8\x80\x80\x80\x80", "Invalid UTF8 character '0x00000000000000f8'"},
        {"\xff", "Invalid UTF8 character '0x00000000000000ff'"},
        {"\xc3(", "Invalid UTF8 character '0x0000000000000028'"},
        {"\xe2\x82", "Incomplete UTF8 string"},
        {"\xf0\x90\x80", "Incomplete UTF8 string"},
        {"\xed\xa0\x80", "Invalid UTF32 character '0x000000000000d800'"},
        {"\xf4\x90\x80\x80", "Invalid UTF32 character '0x0000000000110000'"},
        {"\xf7\xbf\xbf\xbf", "Invalid UTF32 character '0x00000000001fffff'"},
    };
    for (const auto& c : cases) {
        auto e = test::ThrownBy<exc::runtime_exc_t>([&] { capi::Utf8ToUtf16(c.input); });
        EXPECT_EQ(test::PartTexts(e), std::vector<std::string>{c.text}) << c.text;
    }
}

}  // namespace
