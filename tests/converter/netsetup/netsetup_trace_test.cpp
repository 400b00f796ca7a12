/*
 * Tests the table that names property keys and the two property walkers. LogProperty writes a
 * header line and the decoded value when the library log level is 1 or above. TraceProperty runs
 * the same checks as LogProperty but writes nothing. test::library_log_level_t sets the level for
 * a scope and collects the texts written at it.
 */
#include "converter/netsetup/netsetup_trace.h"

#include "converter/netsetup/property_key_names.h"
#include "netsetup_test_support.h"
#include "support/exception_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Windows::NetSetup;
using test::Property;
using ::testing::ElementsAre;

namespace {

TEST(PropertyKeyNames, FirstRowOfAKeyNamesIt)
{
    // The table has 248 rows but the map holds 247 keys: one key appears twice, and the first
    // row's name is the one used.
    EXPECT_EQ(248u, PropertyKeyNameCount);
    EXPECT_EQ(247u, PropertyKeyNameMap().size());
    EXPECT_EQ(L"NETSETUPERROR_Driver_NotAllowedToCreateOSComponent",
              PropertyKeyName(_NETSETUPPROPKEY{test::kDriverCategory, 1004}));
    // A key that is not in the table gets an empty name.
    EXPECT_EQ(L"", PropertyKeyName(_NETSETUPPROPKEY{test::kDriverCategory, 1005}));
    // The comparer throws on a null key.
    EXPECT_THROW(ComparePropertyKeys()(nullptr, &PropertyKeyNames[0].Key), exc::runtime_exc_t);
}

TEST(LogProperty, WritesHeaderAndValueFromLevelOne)
{
    const std::uint32_t value = 42;
    const auto property = Property(test::kInterfaceCategory, 10, 0x07, &value, 4);
    {
        // At level 0 nothing is written.
        test::library_log_level_t level(0);
        LogProperty(property);
        EXPECT_TRUE(level.Texts().empty());
    }
    test::library_log_level_t level(1);
    LogProperty(property);
    // Pid 11 has no name, so its header has no parenthesized name; type is printed as 8 hex digits
    // and size as 16.
    LogProperty(Property(test::kInterfaceCategory, 11, 0x07, &value, 4));
    EXPECT_THAT(
        level.Texts(),
        ElementsAre("[Property] \"{a111f1f4-5923-47c0-9a68-d0bafb577901}:000A\" (NETSETUPPKEY_Interface_IfType), "
                    "type=0x00000007, size=0x0000000000000004",
                    "> 0x0000002a (NETSETUPPROP_TYPE_UINT32)",
                    "[Property] \"{a111f1f4-5923-47c0-9a68-d0bafb577901}:000B\", type=0x00000007, "
                    "size=0x0000000000000004",
                    "> 0x0000002a (NETSETUPPROP_TYPE_UINT32)"));
}

TEST(LogProperty, ArraysAndLists)
{
    test::library_log_level_t level(1);
    // Two NULs in 4 bytes are a list holding one empty string.
    const wchar_t list[] = {L'\0', L'\0'};
    const _NETSETUP_OBJECT_ID ids[] = {{4, {1, 0, 0, {0}}}};
    // An empty byte array prints a count of 0 and {empty}.
    LogProperty(Property(test::kBindCategory, 2, 0x1003, nullptr, 0));
    LogProperty(Property(test::kBindCategory, 2, 0x2012, list, 4));
    // 20 bytes give a count of one object id.
    LogProperty(Property(test::kBindCategory, 40, 0x1081, ids, 20));
    auto texts = level.Texts();
    // Header lines are removed, so only the value lines are compared.
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                               [](const std::string& t) { return t.rfind("[Property]", 0) == 0; }),
                texts.end());
    EXPECT_THAT(
        texts, ElementsAre("> NETSETUPPROP_TYPE_BYTE [0]:", "> {empty}", "> NETSETUPPROP_TYPE_STRING [1]:", "> 0: \"\"",
                           "> NETSETUPPROP_TYPE_OBJECT_ID [1]:", "> 0: 0004:{00000001-0000-0000-0000-000000000000}"));
}

TEST(TraceProperty, ChecksLikeLogPropertyAndWritesNothing)
{
    test::library_log_level_t level(1);
    const std::uint8_t bad = 3;
    const struct {
        _NETSETUP_PROPERTY property;
        std::string failure;
    } cases[] = {
        {Property(test::kBindCategory, 2, 0x1012, nullptr, 0), "Invalid netsetup array property 0x00001012 type."},
        {Property(test::kBindCategory, 2, 0x2003, nullptr, 0), "Invalid netsetup list property 0x00002003 type."},
        {Property(test::kBindCategory, 2, 0x05, &bad, 1), "Invalid netsetup property 0x00000005 type."},
        {Property(test::kBindCategory, 2, 0x11, &bad, 1),
         "Invalid netsetup boolean property {a111f1f1-5923-47c0-9a68-d0bafb577901}:0002 value 0x03."},
    };
    // Each case fails in the checks: array type 0x1012 and list type 0x2003 are rejected, type
    // 0x05 is rejected, and a boolean of 3 fails its value check.
    for (const auto& c : cases)
        EXPECT_EQ(c.failure, test::ThrownBy<exc::runtime_exc_t>([&] { TraceProperty(c.property); }).what());
    // No case wrote any text, even at level 1.
    EXPECT_TRUE(level.Texts().empty());
}

}  // namespace
