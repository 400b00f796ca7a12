#include "framework/format/format.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/number_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(NumberText, DecimalForms)
{
    EXPECT_EQ("0", strings::ToString(0u));
    EXPECT_EQ("4294967295", strings::ToString(4294967295u));
    EXPECT_EQ("18446744073709551615", strings::ToString(18446744073709551615ULL));
    EXPECT_EQ("-2147483648", strings::ToString(INT_MIN));
    EXPECT_EQ("-9223372036854775808", strings::ToString(LLONG_MIN));
    EXPECT_EQ("255", strings::ToString(static_cast<unsigned char>(255)));
    EXPECT_EQ("true", strings::ToString(true));
    EXPECT_EQ("false", strings::ToString(false));
    EXPECT_EQ(strings::ToString(12345ULL), strings::NumberToString(12345ULL));
    EXPECT_EQ("-7", strings::NumberToString(-7));
}

TEST(NumberText, UnsignedFormatArgument)
{
    EXPECT_EQ("0", strings::FormatArg<unsigned int>(0u));
    EXPECT_EQ("4294967295", strings::FormatArg<unsigned int>(4294967295u));
    EXPECT_EQ("4294967295", strings::FormatArg<unsigned long>(4294967295UL));
}

TEST(HexText, FixedWidthLowercase)
{
    EXPECT_EQ("0x00000005", strings::ToHexString(5UL));
    EXPECT_EQ("0xffffffff", strings::ToHexString(0xFFFFFFFFUL));
    EXPECT_EQ("0xffffffff", strings::ToHexString(-1L));
    EXPECT_EQ("0x00007ff6deadbeef", strings::ToHexString(0x7FF6DEADBEEFULL));
    EXPECT_EQ("0000abcd", strings::ToHexDigits(0xABCDu));
    EXPECT_EQ("0000000000000001", strings::ToHexDigits(1ULL));
}

TEST(HexText, HexToByteKeepsTheLastTwoDigits)
{
    EXPECT_EQ(0xff, strings::HexToByte("1ff"));
    EXPECT_EQ(0x0a, strings::HexToByte("A"));
    EXPECT_EQ(0x7f, strings::HexToByte("7f"));
}

TEST(HexText, HexToByteRejectsOtherCharacters)
{
    try {
        strings::HexToByte("0x1");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Failed to convert hex-char 'x' ('\\120') to number", e.what());
    }
    try {
        strings::HexToByte("Z");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Failed to convert hex-char 'Z' ('\\90') to number", e.what());
    }
    try {
        strings::HexToByte("");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Failed to convert {string} to numeric type: Incorrect parameter <value: {empty}>", e.what());
    }
}

}  // namespace
