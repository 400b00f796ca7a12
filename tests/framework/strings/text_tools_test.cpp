#include "framework/strings/text_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

TEST(TextTools, Trim)
{
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"  abc  ", " ", "abc"}, {"\t a b \r\n", " \t\r\n", "a b"},
        {"abca", "a", "bc"},     {"xxx", "x", ""},
        {"", " ", ""},           {"abc", "xyz", "abc"},
        {" abc ", "", " abc "},  {std::string("\0a\0", 3), std::string("\0", 1), "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + std::get<0>(c) + "] without [" + std::get<1>(c) + "]");
        EXPECT_EQ(std::get<2>(c), strings::Trim(std::get<0>(c), std::get<1>(c)));
    }
}

TEST(TextTools, ReplaceAllNarrow)
{
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"a.b.c", ".", "\\.", "a\\.b\\.c"},
        // Replaced text is not scanned again, so this cannot loop.
        {"aaa", "a", "aa", "aaaaaa"},
        {"x%1y", "%1", "%1%1", "x%1%1y"},
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        {"abcabc", "abc", "", ""},
        {"abc", "ABC", "x", "abc"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"abc", "abcd", "x", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::get<0>(c) << " / " << std::get<1>(c) << " / " << std::get<2>(c));
        EXPECT_EQ(std::get<3>(c), strings::ReplaceAll(std::get<0>(c), std::get<1>(c), std::get<2>(c)));
    }
}

TEST(TextTools, ReplaceAllWide)
{
    const std::tuple<const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\a\\b", L"\\", L"\\\\", L"C:\\\\a\\\\b"},
        {L"\u00e4\u00e4", L"\u00e4", L"\u00e4\u00e4", L"\u00e4\u00e4\u00e4\u00e4"},
        {L"aaa", L"aa", L"b", L"ba"},
        {L"Abc", L"abc", L"x", L"Abc"},
        {L"abc", L"", L"x", L"abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::get<0>(c) << " / " << std::get<1>(c) << " / " << std::get<2>(c));
        EXPECT_EQ(std::get<3>(c), strings::ReplaceAll(std::wstring(std::get<0>(c)), std::get<1>(c), std::get<2>(c)));
    }
    EXPECT_EQ(std::wstring(L"a-b", 3), strings::ReplaceAll(std::wstring(L"a\0b", 3), std::wstring(L"\0", 1), L"-"));
}

TEST(TextTools, JoinInBraces)
{
    EXPECT_EQ("", strings::JoinInBraces({}));
    EXPECT_EQ("{a}", strings::JoinInBraces({"a"}));
    EXPECT_EQ("{a}, {b c}, {d}", strings::JoinInBraces({"a", "b c", "d"}));
    EXPECT_EQ("{}, {}", strings::JoinInBraces({"", ""}));
}

}  // namespace
