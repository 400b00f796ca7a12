/*
 * Tests the wide-character lower-case table and the case-insensitive compare helpers built on it.
 * ToLower is run over all 65536 code units at once to check the number of changed units, that
 * lowering twice changes nothing more, and that no two units share a lower form; fixed samples
 * cover single mappings. Further tests check that it works during static initialisation, and cover
 * StartsWithNoCase, EndsWithNoCase and SplitAtFirstNoCase, including outputs that alias the input.
 */
#include "framework/strings/case_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>

namespace {

// Lower-cased while the program's static objects are being built, before main:
// the table and its lock must already be usable then.
const std::wstring g_loweredBeforeMain = strings::ToLower(L"\u00c4BC\u0178");

// Holds each code unit from 0 to 0xFFFF exactly once, with each unit's index equal to its value,
// surrogates and 0 included.
std::wstring AllCodeUnits()
{
    std::wstring units(0x10000, L'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<wchar_t>(i);
    return units;
}

TEST(CaseTable, UsableDuringStaticInitialisation)
{
    EXPECT_EQ(L"\u00e4bc\u00ff", g_loweredBeforeMain);
}

TEST(CaseTable, HoldsExactly973Mappings)
{
    const std::wstring all = AllCodeUnits();
    const std::wstring lower = strings::ToLower(all);
    // Lowering maps one unit to one unit, so the length must not change.
    ASSERT_EQ(all.size(), lower.size());
    int changed = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        changed += all[i] != lower[i] ? 1 : 0;
    // Counts the units that ToLower changed; unchanged units are not counted.
    EXPECT_EQ(973, changed);
}

TEST(CaseTable, LowerFormsAreDistinctAndFinal)
{
    const std::wstring all = AllCodeUnits();
    const std::wstring lower = strings::ToLower(all);
    // Lowering twice changes nothing, so no lower form is itself mapped.
    EXPECT_EQ(lower, strings::ToLower(lower));
    std::set<wchar_t> targets;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Only changed units go into the set, so a failed insert means two different units were
        // lowered to the same target.
        if (all[i] != lower[i]) {
            EXPECT_TRUE(targets.insert(lower[i]).second) << std::hex << "U+" << i;
        }
    }
}

TEST(CaseTable, MapsSamplesOfEveryKindOfRange)
{
    // The samples include range edges such as 0x0040 and 0x005B on either side of 0x0041–0x005A,
    // units that map to themselves, and targets far from their source, such as 0x023A to 0x2C65.
    // 0x0000, a surrogate and 0xFFFF stay unchanged.
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {0x0041, 0x0061}, {0x005A, 0x007A}, {0x0040, 0x0040}, {0x005B, 0x005B}, {0x0061, 0x0061}, {0x00C4, 0x00E4},
        {0x00D7, 0x00D7}, {0x00DE, 0x00FE}, {0x00DF, 0x00DF}, {0x0100, 0x0101}, {0x0101, 0x0101}, {0x012E, 0x012F},
        {0x0130, 0x0130}, {0x0131, 0x0131}, {0x0178, 0x00FF}, {0x0181, 0x0253}, {0x01C4, 0x01C6}, {0x01C5, 0x01C5},
        {0x01C8, 0x01C8}, {0x01CB, 0x01CB}, {0x01F2, 0x01F2}, {0x01F6, 0x0195}, {0x0220, 0x019E}, {0x023A, 0x2C65},
        {0x0391, 0x03B1}, {0x03A2, 0x03A2}, {0x03F9, 0x03F2}, {0x0400, 0x0450}, {0x04C0, 0x04CF}, {0x0531, 0x0561},
        {0x10A0, 0x2D00}, {0x13A0, 0x13A0}, {0x1F59, 0x1F51}, {0x1F5A, 0x1F5A}, {0x1F5B, 0x1F53}, {0x1F5C, 0x1F5C},
        {0x1F5D, 0x1F55}, {0x1F5E, 0x1F5E}, {0x1F5F, 0x1F57}, {0x1FBC, 0x1FB3}, {0x1FFC, 0x1FF3}, {0x2126, 0x2126},
        {0x212A, 0x212A}, {0x212B, 0x212B}, {0x2132, 0x214E}, {0x2160, 0x2170}, {0x24B6, 0x24D0}, {0x2C62, 0x026B},
        {0x2C6F, 0x0250}, {0xA77D, 0x1D79}, {0xA78B, 0xA78C}, {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A}, {0xFF3B, 0xFF3B},
        {0x0000, 0x0000}, {0xD800, 0xD800}, {0xFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.first);
        EXPECT_EQ(std::wstring(1, static_cast<wchar_t>(c.second)),
                  strings::ToLower(std::wstring(1, static_cast<wchar_t>(c.first))));
    }
}

TEST(CaseTable, LowersEveryUnitOfTheText)
{
    // Calling the initialiser again must be harmless.
    strings::InitCaseTables();
    strings::InitCaseTables();
    EXPECT_EQ(L"", strings::ToLower(L""));
    // The embedded null is part of the 9-unit string; ToLower must keep lowering past it instead
    // of stopping there.
    EXPECT_EQ(std::wstring(L"hkey\0\u00e4-\u03c9 9", 9), strings::ToLower(std::wstring(L"HKEY\0\u00c4-\u03a9 9", 9)));
    // A character above 0xFFFF is stored as a surrogate pair, and both units stay as they are.
    EXPECT_EQ(L"\U0001F600", strings::ToLower(L"\U0001F600"));
}

TEST(CaseCompare, StartsWithNoCase)
{
    // An empty prefix matches any text, even empty text; a prefix longer than the text never
    // matches.
    const std::tuple<const wchar_t*, const wchar_t*, bool> cases[] = {
        {L"Hello", L"HELLO", true},
        {L"Hello", L"HELLO!", false},
        {L"HKEY_LOCAL_MACHINE\\System", L"hkey_local_machine\\", true},
        {L"Hello", L"", true},
        {L"", L"", true},
        {L"", L"a", false},
        {L"abc", L"abd", false},
        {L"xabc", L"abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::get<0>(c) << " / " << std::get<1>(c));
        EXPECT_EQ(std::get<2>(c), strings::StartsWithNoCase(std::get<0>(c), std::get<1>(c)));
    }
}

TEST(CaseCompare, EndsWithNoCase)
{
    // Only the end is compared: ".LOG" in the middle of "archive.log.gz" does not count.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Svc.ZorvoTools.LOG", ".log", true},
        {"archive.log.gz", ".LOG", false},
        {"abc", "ABC", true},
        {"log", ".log", false},
        {"abc", "", true},
        {"", "", true},
        {"abc", "abd", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::get<0>(c) << " / " << std::get<1>(c));
        EXPECT_EQ(std::get<2>(c), strings::EndsWithNoCase(std::get<0>(c), std::get<1>(c)));
    }
}

struct split_case_t {
    const wchar_t* text;
    const wchar_t* separator;
    bool found;
    const wchar_t* before;
    const wchar_t* after;
};

TEST(CaseCompare, SplitAtFirstNoCase)
{
    // Splits at the first match only. An empty separator matches at position 0, so before is empty
    // and after is the whole text.
    const split_case_t cases[] = {
        {L"DOMAIN\\user", L"\\", true, L"DOMAIN", L"user"},
        {L"user\\", L"\\", true, L"user", L""},
        {L"\\user", L"\\", true, L"", L"user"},
        {L"a\\b\\c", L"\\", true, L"a", L"b\\c"},
        {L"oneANDtwoandthree", L"and", true, L"one", L"twoandthree"},
        {L"abc", L"ABC", true, L"", L""},
        {L"abc", L"", true, L"", L"abc"},
        {L"nobackslash", L"\\", false, nullptr, nullptr},
        {L"ab", L"abc", false, nullptr, nullptr},
        {L"", L"\\", false, nullptr, nullptr},
    };
    for (const split_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.separator);
        std::wstring before = L"kept before";
        std::wstring after = L"kept after";
        EXPECT_EQ(c.found, strings::SplitAtFirstNoCase(c.text, c.separator, before, after));
        // Without a match, both outputs keep their earlier values.
        EXPECT_EQ(c.found ? c.before : L"kept before", before);
        EXPECT_EQ(c.found ? c.after : L"kept after", after);
    }
}

TEST(CaseCompare, SplitIntoItsOwnText)
{
    std::wstring text = L"DOMAIN\\user";
    std::wstring after;
    // An output may be the input string itself; the result must match reading the whole text
    // before writing either output.
    ASSERT_TRUE(strings::SplitAtFirstNoCase(text, L"\\", text, after));
    EXPECT_EQ(L"DOMAIN", text);
    EXPECT_EQ(L"user", after);

    text = L"DOMAIN\\user";
    std::wstring before;
    ASSERT_TRUE(strings::SplitAtFirstNoCase(text, L"\\", before, text));
    EXPECT_EQ(L"DOMAIN", before);
    EXPECT_EQ(L"user", text);
}

}  // namespace
