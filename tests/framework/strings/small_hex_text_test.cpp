#include "framework/strings/decimal_text.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/small_hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(SmallHexText, DigitsFollowTheWidthOfTheType)
{
    EXPECT_EQ("00", strings::ToHexDigits(std::uint8_t{0}));
    EXPECT_EQ("0a", strings::ToHexDigits(std::uint8_t{0x0A}));
    EXPECT_EQ("ff", strings::ToHexDigits(std::uint8_t{0xFF}));
    EXPECT_EQ("0000", strings::ToHexDigits(std::uint16_t{0}));
    EXPECT_EQ("00ab", strings::ToHexDigits(std::uint16_t{0xAB}));
    EXPECT_EQ("ffff", strings::ToHexDigits(std::uint16_t{0xFFFF}));
    // The wider forms stay as they were beside the new overloads.
    EXPECT_EQ("000000ff", strings::ToHexDigits(0xFFu));
    EXPECT_EQ("00000000000000ff", strings::ToHexDigits(0xFFULL));
}

TEST(SmallHexText, PointersPrintAsSixteenDigits)
{
    EXPECT_EQ("0x0000000000000000", strings::PointerToHexString(static_cast<const void*>(nullptr)));
    EXPECT_EQ("0x00007ff612345678",
              strings::PointerToHexString(reinterpret_cast<const void*>(std::uintptr_t{0x7FF612345678})));
    EXPECT_EQ("0xffffffffffffffff", strings::PointerToHexString(0xFFFFFFFFFFFFFFFFULL));
    int local = 0;
    EXPECT_EQ(strings::ToHexString(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&local))),
              strings::PointerToHexString(&local));
}

TEST(SmallHexText, DecimalTextOfUnsigned)
{
    EXPECT_EQ("0", strings::ToDecimalString(0u));
    EXPECT_EQ("300000", strings::ToDecimalString(300000u));
    EXPECT_EQ("4294967295", strings::ToDecimalString(4294967295u));
}

}  // namespace
