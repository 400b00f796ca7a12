#include "framework/strings/date_text.h"

#include "framework/exc/exc_base.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

namespace {

TEST(DateText, PrintsUtcCalendarTime)
{
    const std::tuple<std::int64_t, const char*, const char*> cases[] = {
        {0, "%H:%M:%S", "00:00:00"},
        {0, "%Y-%m-%d %H:%M:%S", "1970-01-01 00:00:00"},
        {86399, "%Y-%m-%d %H:%M:%S", "1970-01-01 23:59:59"},
        {951782400, "%Y-%m-%d %j", "2000-02-29 060"},
        {1700000000, "%Y-%m-%d %H:%M:%S", "2023-11-14 22:13:20"},
        {1700000000, "%A %B %p", "Tuesday November PM"},
        {32535215999LL, "%Y-%m-%d %H:%M:%S", "3000-12-31 23:59:59"},
        {0, "Time: %H%% %#d", "Time: 00% 1"},
        {0, "no conversions", "no conversions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::get<0>(c) << " " << std::get<1>(c));
        EXPECT_EQ(std::get<2>(c), strings::DateTimeToString(std::get<0>(c), std::get<1>(c)));
    }
}

TEST(DateText, TimesBefore1970Fail)
{
    const std::tuple<std::int64_t, const char*> cases[] = {
        {-1, "Failed to convert DateTime to calendar time. Time: -1"},
        {INT64_MIN, "Failed to convert DateTime to calendar time. Time: -9223372036854775808"},
    };
    for (const auto& c : cases) {
        const auto e =
            test::ThrownBy<exc::runtime_exc_t>([&] { strings::DateTimeToString(std::get<0>(c), "%H:%M:%S"); });
        EXPECT_STREQ(std::get<1>(c), e.what());
    }
}

TEST(DateText, TextUpTo255BytesFits)
{
    EXPECT_EQ(std::string(255, 'x'), strings::DateTimeToString(0, std::string(255, 'x')));
    std::string format;
    std::string expected;
    for (int i = 0; i < 63; ++i) {
        format += "%Y";
        expected += "1970";
    }
    EXPECT_EQ(expected + "abc", strings::DateTimeToString(0, format + "abc"));
}

TEST(DateText, FormatsThatGiveNoTextFail)
{
    std::string sixtyFourYears;
    for (int i = 0; i < 64; ++i)
        sixtyFourYears += "%Y";
    const std::string formats[] = {
        "", std::string(256, 'x'), sixtyFourYears, "%Q", "%Y-%", "%#", "%e",
    };
    for (const std::string& format : formats) {
        SCOPED_TRACE(format);
        const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { strings::DateTimeToString(0, format); });
        EXPECT_EQ("Can't convert DateTime to string with format [" + format + "].", std::string(e.what()));
    }
}

}  // namespace
