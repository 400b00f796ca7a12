#include "framework/format/format.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

namespace {

struct EngineCase {
    std::string format;
    std::vector<std::string> args;
    const char* expected;
};

class FormatEngine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(FormatEngine, FillsPlaceholdersAndReportsUnusedArguments)
{
    const EngineCase& c = GetParam();
    EXPECT_EQ(c.expected, strings::FormatArgs(c.format, c.args));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatEngine,
    ::testing::Values(
        EngineCase{"Got ip address: %1, Netmask: %2",
                   {"10.0.0.1", "255.0.0.0"},
                   "Got ip address: 10.0.0.1, Netmask: 255.0.0.0"},
        EngineCase{"Trying adapter '%1' '%2'.", {"a", "b", "c"}, "Trying adapter 'a' 'b'. Skipped arguments: [c];"},
        EngineCase{"keep %1 and {}", {}, "keep %1 and {}"}, EngineCase{"%2", {"x"}, "%2. Skipped arguments: [x];"},
        EngineCase{"%0", {"a", "b"}, "%0. Skipped arguments: [a];[b];"},
        EngineCase{"ends with %", {"x"}, "ends with %. Skipped arguments: [x];"},
        EngineCase{"{} and {}", {"a"}, "a and {}"}, EngineCase{"", {"a"}, " Skipped arguments: [a];"},
        EngineCase{"%%1", {"a"}, "%a"}, EngineCase{"%1%1", {"a"}, "aa"}, EngineCase{"%-1 %+1 % 1", {"a"}, "%-1 a a"},
        EngineCase{"%007", {"a"}, "%007. Skipped arguments: [a];"},
        EngineCase{"%99999999999999999999 x", {"a"}, "%99999999999999999999 x. Skipped arguments: [a];"},
        EngineCase{"{%1} {} {", {"a", "b"}, "{a} a {. Skipped arguments: [b];"},
        EngineCase{"%2 {} {}", {"a", "b"}, "b a b"}, EngineCase{"value", {""}, "value. Skipped arguments: [];"},
        EngineCase{"%" + std::string(70, ' ') + "1", {"a"}, "a"},
        EngineCase{"%" + std::string(70, '0') + "1!", {"a"}, "a!"}));

TEST(FormatEngine, ArgumentsBeyond256AreNotReported)
{
    const std::vector<std::string> args(257, "x");
    EXPECT_EQ("plain", strings::FormatArgs("plain", args));

    std::string expected = "plain. Skipped arguments: ";
    for (int i = 0; i < 256; ++i)
        expected += "[y];";
    EXPECT_EQ(expected, strings::FormatArgs("plain", std::vector<std::string>(256, "y")));
}

TEST(FormatEngine, Argument257IsUsableButNotTracked)
{
    std::vector<std::string> args(257, "");
    args[256] = "last";
    EXPECT_EQ("last", strings::FormatArgs("%257", args));
}

TEST(Format, TypedArgumentsAreConverted)
{
    EXPECT_EQ("s t 7 -3 true", strings::Format("%1 %2 %3 %4 %5", std::string("s"), "t", 7u, -3, true));
    EXPECT_EQ("18446744073709551615 -9223372036854775808 255",
              strings::Format("{} {} {}", 18446744073709551615ULL, static_cast<long long>(-9223372036854775807LL - 1),
                              static_cast<unsigned char>(255)));
    EXPECT_EQ("4294967295 0", strings::Format(std::string("%1 %2"), 4294967295UL, 0u));
    EXPECT_EQ("caf\xc3\xa9", strings::Format("%1", std::wstring(L"caf\u00e9")));
    const char* nothing = nullptr;
    EXPECT_EQ("[]", strings::Format("[%1]", nothing));
}

TEST(Format, CharacterArraysStopAtTheFirstZero)
{
    char name[260] = "Ethernet";
    char description[132] = {};
    char ip[16] = "10.1.2.3";
    char full[4] = {'a', 'b', 'c', 'd'};  // no terminator at all
    EXPECT_EQ("Ethernet: ''", strings::Format("%1: '%2'", name, description));
    EXPECT_EQ("10.1.2.3", strings::Format("%1", ip));
    EXPECT_EQ("abcd", strings::Format("%1", full));
}

TEST(Format, TheSkippedListMatchesTheExample)
{
    EXPECT_EQ("Trying adapter 'a' 'b'. Skipped arguments: [c];",
              strings::Format("Trying adapter '%1' '%2'.", "a", "b", "c"));
}

TEST(MakeFormatErrorText, NamesTheFormatAndTheFailure)
{
    EXPECT_EQ("fmt %1. Message format error: [boom]",
              strings::MakeFormatErrorText("fmt %1", std::runtime_error("boom")));
}

TEST(FormatPreservingLastError, KeepsTheThreadsLastError)
{
    ::SetLastError(1234);
    const std::string text =
        strings::FormatPreservingLastError("%1 %2 %3", std::string("a"), std::string("b"), std::wstring(L"c"));
    EXPECT_EQ(1234u, ::GetLastError());
    EXPECT_EQ("a b c", text);

    ::SetLastError(87);
    strings::FormatPreservingLastError(std::string("%1"), std::string("x"));
    EXPECT_EQ(87u, ::GetLastError());
}

struct PositionalCase {
    const char* format;
    std::vector<std::string_view> args;
    const char* expected;
};

class FormatPositional : public ::testing::TestWithParam<PositionalCase> {};

TEST_P(FormatPositional, FillsOnlyNumberedPlaceholders)
{
    const PositionalCase& c = GetParam();
    EXPECT_EQ(c.expected, strings::FormatPositional(c.format, c.args));
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatPositional,
                         ::testing::Values(PositionalCase{"File [%1] is locked.", {"C:\\a"}, "File [C:\\a] is locked."},
                                           PositionalCase{"%1 {} %2", {"a", "b"}, "a {} b"},
                                           PositionalCase{"keeps %", {"x"}, "keeps %"},
                                           PositionalCase{"%3 %0 %-2", {"x"}, "%3 %0 %-2"},
                                           PositionalCase{"%1", {}, "%1"}, PositionalCase{"%%1", {"a"}, "%a"},
                                           PositionalCase{"unused", {"a", "b"}, "unused"}));

TEST(FormatPositional, VariadicFormTakesStringsAndCStrings)
{
    const char* nothing = nullptr;
    EXPECT_EQ("netsh a b []", strings::FormatPositional("netsh %1 %2 [%3]", std::string("a"), "b", nothing));
}

struct WideCase {
    std::wstring format;
    std::vector<std::wstring> args;
    std::wstring expected;
};

class FormatPositionalW : public ::testing::TestWithParam<WideCase> {};

TEST_P(FormatPositionalW, PrintsUnknownNumbersAsUnsigned)
{
    const WideCase& c = GetParam();
    EXPECT_EQ(c.expected, strings::FormatPositionalW(c.format, c.args));
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatPositionalW,
                         ::testing::Values(WideCase{L"%-1", {L"a"}, L"%4294967295"},
                                           WideCase{L"%0 %1", {L"a"}, L"%0 a"}, WideCase{L"%007", {L"a"}, L"%7"},
                                           WideCase{L"%2", {}, L"%2"}, WideCase{L"50%", {L"a"}, L"50%"},
                                           WideCase{L"{} %1", {L"a"}, L"{} a"},
                                           WideCase{std::wstring(L"a%1\0%1", 6), {L"x"}, L"ax"}));

TEST(FormatPositionalW, WrappersTakeOneToFourArguments)
{
    EXPECT_EQ(L"4 3 2 1", strings::FormatPositionalW(L"%4 %3 %2 %1", L"1", L"2", L"3", std::wstring(L"4")));
}

}  // namespace
