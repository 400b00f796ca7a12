/*
 * Tests registry::MakePrefixFilter, whose filter matches names that begin with the given text read
 * literally and without regard to letter case. The first test shows that the raw ids passed to
 * CRegistryRegexFilter::Create are not valid patterns; the others build a filter per prefix and
 * check IsMatch against matching and other names.
 */
#include "registry/prefix_filter.h"

#include "framework/strings/conversion.h"
#include "support/network_registry_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Copied into a std::wstring so the tests can join it with other strings by +.
const std::wstring kHyperVDevice = test::kHyperVNetworkDevice;

TEST(PrefixFilter, TheRawIdsOfHyperVAndLoopbackAreNoPatterns)
{
    // Why the ids are escaped: as patterns they do not even compile.
    EXPECT_THROW(registry::CRegistryRegexFilter::Create(L"^" + kHyperVDevice), std::regex_error);
    // '*' right after '^' has nothing to repeat.
    EXPECT_THROW(registry::CRegistryRegexFilter::Create(L"^*msloop"), std::regex_error);
}

TEST(PrefixFilter, MatchesTheLiteralIdAtTheStartWithoutRegardToCase)
{
    struct row_t {
        std::wstring prefix;
        std::vector<std::wstring> matching;
        std::vector<std::wstring> other;
    };
    // Each row holds a prefix, names beginning with it in any letter case, and names that must not
    // match.
    const row_t rows[] = {
        {kHyperVDevice,
         {kHyperVDevice, L"{F8615163-DF3E-46C5-913F-F2D2F965ED0E}", kHyperVDevice + L"#1"},
         {L"x" + kHyperVDevice, L"{f8615163-df3e-46c5-913f-f2d2f965ed0f}", L"f8615163-df3e-46c5-913f-f2d2f965ed0e"}},
        {L"*msloop", {L"*MSLOOP", L"*msloop2"}, {L"msloop", L"**msloop"}},
        {L"VEN_8086&DEV_100F",
         {L"VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01", L"ven_8086&dev_100f"},
         {L"VEN_8086&DEV_100", L"SUBSYS&VEN_8086&DEV_100F"}},
        {L"4&3AD87E0A&0&0088", {L"4&3ad87e0a&0&0088"}, {L"4&3AD87E0A&0&0089", L"4&3AD87E0A&0&008"}},
        {L"a.b", {L"A.B"}, {L"aXb"}},
        {L"a+b(c)[d]|e^f$g?h\\i", {L"a+b(c)[d]|e^f$g?h\\i..."}, {L"aab(c)[d]", L"a+bcde"}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(strings::WideToUtf8(row.prefix));
        const auto filter = registry::MakePrefixFilter(row.prefix);
        for (const std::wstring& name : row.matching)
            EXPECT_TRUE(filter->IsMatch(name)) << strings::WideToUtf8(name);
        for (const std::wstring& name : row.other)
            EXPECT_FALSE(filter->IsMatch(name)) << strings::WideToUtf8(name);
    }
}

// Every printable character stands for itself and for nothing else.
TEST(PrefixFilter, EveryPrintableCharacterIsLiteral)
{
    // All printable ASCII characters, from space to '~'.
    for (wchar_t c = 0x20; c < 0x7F; ++c) {
        const std::wstring prefix = std::wstring(L"x") + c + L"y";
        SCOPED_TRACE(strings::WideToUtf8(prefix));
        const auto filter = registry::MakePrefixFilter(prefix);
        EXPECT_TRUE(filter->IsMatch(prefix + L"z"));
        // A different letter that is not c in any case.
        const wchar_t other = (c == L'Q' || c == L'q') ? L'R' : L'Q';
        EXPECT_FALSE(filter->IsMatch(std::wstring(L"x") + other + L"y"));
        // Shorter than the prefix: the character cannot be skipped as if it were optional.
        EXPECT_FALSE(filter->IsMatch(L"xy"));
    }
}

}  // namespace
