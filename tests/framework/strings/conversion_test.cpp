#include "framework/strings/conversion.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// "Grüße 日本 😀": two-, three- and four-byte UTF-8, the last a surrogate pair.
const wchar_t kWide[] = L"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600";
const char kUtf8[] =
    "Gr\xc3\xbc\xc3\x9f"
    "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";

bool HasWesternAnsiPage()
{
    return ::GetACP() == 1252;
}

TEST(Conversion, EmptyInputGivesEmptyOutput)
{
    EXPECT_EQ("", strings::WideToUtf8(L""));
    EXPECT_EQ("", strings::WideToUtf8NoThrow(L""));
    EXPECT_EQ(L"", strings::Utf8ToWide(""));
    EXPECT_EQ(L"", strings::Utf8ToWideNoThrow(""));
    EXPECT_EQ("", strings::WideToAnsi(L""));
    EXPECT_EQ("", strings::WideToAnsiNoThrow(L""));
    EXPECT_EQ(L"", strings::AnsiToWide(""));
    EXPECT_EQ(L"", strings::AnsiToWideNoThrow(""));
    EXPECT_EQ("", strings::AnsiToUtf8NoThrow(""));
}

TEST(Conversion, Utf8RoundTripOfNonAsciiText)
{
    EXPECT_EQ(kUtf8, strings::WideToUtf8(kWide));
    EXPECT_EQ(kWide, strings::Utf8ToWide(kUtf8));
    EXPECT_EQ(kUtf8, strings::WideToUtf8NoThrow(kWide));
    EXPECT_EQ(kWide, strings::Utf8ToWideNoThrow(kUtf8));
    EXPECT_EQ(kWide, strings::Utf8ToWide(strings::WideToUtf8(kWide)));
}

TEST(Conversion, Utf8FormsKeepEmbeddedZeros)
{
    const std::wstring wide(L"ab\0\u00e4d", 5);
    const std::string utf8(
        "ab\0\xc3\xa4"
        "d",
        6);
    EXPECT_EQ(utf8, strings::WideToUtf8(wide));
    EXPECT_EQ(wide, strings::Utf8ToWide(utf8));
}

TEST(Conversion, AnsiFormsEndAtTheFirstZero)
{
    EXPECT_EQ("ab", strings::WideToAnsi(std::wstring(L"ab\0cd", 5)));
    EXPECT_EQ("ab", strings::WideToAnsiNoThrow(std::wstring(L"ab\0cd", 5)));
    EXPECT_EQ(L"ab", strings::AnsiToWide(std::string("ab\0cd", 5)));
    EXPECT_EQ(L"ab", strings::AnsiToWideNoThrow(std::string("ab\0cd", 5)));
    EXPECT_EQ("", strings::WideToAnsi(std::wstring(L"\0cd", 3)));
}

TEST(Conversion, InvalidSequencesBecomeReplacementCharacters)
{
    // A stray continuation byte and a lead byte without its continuation.
    const std::string invalid("a\xff\xc3(b");
    EXPECT_EQ(L"a\ufffd\ufffd(b", strings::Utf8ToWide(invalid));
    EXPECT_EQ(L"a\ufffd\ufffd(b", strings::Utf8ToWideNoThrow(invalid));
    // A lone high surrogate.
    const std::wstring lone{L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ(
        "a\xef\xbf\xbd"
        "b",
        strings::WideToUtf8(lone));
    EXPECT_EQ(
        "a\xef\xbf\xbd"
        "b",
        strings::WideToUtf8NoThrow(lone));
}

TEST(Conversion, Utf8FailureTextShowsEachByteAsTwoCharacters)
{
    EXPECT_EQ(L"UTF8 -> UTF16 failed. Raw: ", strings::detail::Utf8FailureText(""));
    // Half-bytes 0-9 give digits, 10-15 the characters ":" to "?".
    EXPECT_EQ(L"UTF8 -> UTF16 failed. Raw: 0009107?:;??41",
              strings::detail::Utf8FailureText(std::string("\x00\x09\x10\x7f\xab\xff"
                                                           "A",
                                                           7)));
}

TEST(Conversion, AsciiPassesThroughEveryAnsiForm)
{
    std::string narrow;
    std::wstring wide;
    for (char c = 0x20; c < 0x7F; ++c) {
        narrow += c;
        wide += static_cast<wchar_t>(c);
    }
    EXPECT_EQ(narrow, strings::WideToAnsi(wide));
    EXPECT_EQ(wide, strings::AnsiToWide(narrow));
    EXPECT_EQ(narrow, strings::AnsiToUtf8NoThrow(narrow));
}

TEST(Conversion, AnsiCodePageConversions)
{
    if (!HasWesternAnsiPage())
        GTEST_SKIP() << "the expectations below are those of code page 1252";
    EXPECT_EQ("\xc4pfel", strings::WideToAnsi(L"\u00c4pfel"));
    EXPECT_EQ(L"\u00c4pfel", strings::AnsiToWide("\xc4pfel"));
    EXPECT_EQ(L"\u20ac", strings::AnsiToWideNoThrow("\x80"));
    EXPECT_EQ("\xc3\x84pfel", strings::AnsiToUtf8NoThrow("\xc4pfel"));
    // Characters the code page lacks are replaced, not reported as failures.
    EXPECT_EQ("?", strings::WideToAnsi(L"\u65e5"));
    EXPECT_EQ("?", strings::WideToAnsiNoThrow(L"\u65e5"));
}

}  // namespace
