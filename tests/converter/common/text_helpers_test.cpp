/*
 * Checks small text helpers and time formatting. ToUnsigned reads a leading number and throws when
 * none is found. IsHexDigits accepts only non-empty bare hex. The stream parsers give 0 on
 * failure. BytesToHex, GetExtension and the SYSTEMTIME and FILETIME formatters are checked as
 * well.
 */
#include "converter/common/text_helpers.h"
#include "converter/common/time_text.h"

#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

namespace {

TEST(TextHelpers, ToUnsignedReadsLikeTheCLibrary)
{
    // Leading spaces are skipped, trailing text is ignored, and a value out of range saturates to
    // 2^64 - 1.
    EXPECT_EQ(12u, strings::ToUnsigned("12abc"));
    EXPECT_EQ(7u, strings::ToUnsigned(" 7"));
    EXPECT_EQ(18446744073709551615ull, strings::ToUnsigned("99999999999999999999"));
    // Text with no leading digits throws, naming the given string.
    for (const char* text : {"abc", ""}) {
        const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { strings::ToUnsigned(text); });
        EXPECT_EQ(test::OnlyMessage("Cannot convert string value to unsigned integer. Given string: [" +
                                    std::string(text) + "]."),
                  e.GetParts());
    }
}

TEST(TextHelpers, HexDigits)
{
    EXPECT_TRUE(strings::IsHexDigits(L"00ff"));
    EXPECT_TRUE(strings::IsHexDigits(L"00FF"));
    // A "0x" prefix is refused, as is an empty string.
    EXPECT_FALSE(strings::IsHexDigits(L"0x10"));
    EXPECT_FALSE(strings::IsHexDigits(L""));
    EXPECT_FALSE(strings::IsHexDigits(L"0g"));
}

TEST(TextHelpers, StreamNumbers)
{
    EXPECT_EQ(-5, strings::ParseInt32(L"-5"));
    // Unparsable text yields 0, and parsing stops at the first non-digit.
    EXPECT_EQ(0, strings::ParseInt32(L"x"));
    EXPECT_EQ(42, strings::ParseInt32(L"  42rest"));
    EXPECT_EQ(4000000000u, strings::ParseUInt32(L"4000000000"));
    EXPECT_EQ(0u, strings::ParseUInt32(L""));
}

TEST(TextHelpers, BytesToHex)
{
    const unsigned char bytes[] = {0x0A, 0xFF, 0x05};
    // Lowercase byte pairs separated by single spaces, with no trailing space; zero bytes give an
    // empty string.
    EXPECT_EQ("0a ff", strings::BytesToHex(2, bytes));
    EXPECT_EQ("05", strings::BytesToHex(1, bytes + 2));
    EXPECT_EQ("", strings::BytesToHex(0, nullptr));
}

TEST(TextHelpers, ExtensionIgnoresSeparators)
{
    // The extension is everything after the last dot, lowercased, even across a backslash. It is
    // empty when there is no dot or the dot ends the name.
    EXPECT_EQ(L"inf", win::path::GetExtension(L"C:\\dir\\netvsc.INF"));
    EXPECT_EQ(L"d\\file", win::path::GetExtension(L"C:\\dir.d\\file"));
    EXPECT_EQ(L"", win::path::GetExtension(L"C:\\dir\\file"));
    EXPECT_EQ(L"", win::path::GetExtension(L"file."));
}

TEST(TimeText, DatesInTraces)
{
    SYSTEMTIME time = {};
    time.wYear = 2006;
    time.wMonth = 6;
    time.wDay = 21;
    // Format is {dd-mm-yyyy hh:mm:ss.mmm}, with every field zero-padded.
    EXPECT_EQ(L"{21-06-2006 00:00:00.000}", util::SystemTimeToString(time));
    time.wHour = 13;
    time.wMinute = 5;
    time.wSecond = 9;
    time.wMilliseconds = 7;
    EXPECT_EQ(L"{21-06-2006 13:05:09.007}", util::SystemTimeToString(time));
    FILETIME file = {};
    ASSERT_TRUE(::SystemTimeToFileTime(&time, &file));
    EXPECT_EQ(L"{21-06-2006 13:05:09.007}", util::FileTimeToString(file));

    // An all-ones FILETIME cannot be converted; the failure text is the exception's second part.
    const FILETIME invalid = {0xFFFFFFFF, 0xFFFFFFFF};
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { util::FileTimeToString(invalid); });
    EXPECT_EQ("Failed to convert FILETIME to SYSTEMTIME.", test::PartTexts(e).at(1));
}

}  // namespace
