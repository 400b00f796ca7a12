/*
 * Tests CNetSetupProperty, which reads typed values out of _NETSETUP_PROPERTY records and makes
 * copies that own their value. It also tests the text forms of object ids, property keys and
 * device uniquifiers, and the array owners that hand records back through a free function. Records
 * are built over local values with test::Property. A read checks the buffer first, then the type,
 * then the size, and each failure names the property key. Booleans must be 0 or 1. An array owner
 * calls its free function when its last shared owner goes, and a failing free is logged, not
 * thrown.
 */
#include "converter/netsetup/netsetup_property.h"

#include "netsetup_test_support.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Windows::NetSetup;
using test::Property;

namespace {

// The text form of kInterfaceCategory with pid 10, which prints as the four hex digits 000A; every
// failure below names this key.
const std::string kKey = "{a111f1f4-5923-47c0-9a68-d0bafb577901}:000A";

// Returns the message of the runtime_exc_t that the action throws.
template <typename Action>
std::string FailureOf(Action&& action)
{
    return test::ThrownBy<exc::runtime_exc_t>(action).what();
}

TEST(NetSetupProperty, BooleansAreZeroOrOne)
{
    for (std::uint8_t byte : {0, 1}) {
        // Byte 0 reads false and byte 1 reads true.
        EXPECT_EQ(byte == 1, CNetSetupProperty::GetBoolean(Property(test::kInterfaceCategory, 10, 0x11, &byte, 1)));
    }
    const std::uint8_t bad = 0xFF;
    // 0xFF is neither 0 nor 1, and the message prints it as two hex digits.
    EXPECT_EQ("Invalid netsetup boolean property " + kKey + " value 0xff.",
              FailureOf([&] { CNetSetupProperty::GetBoolean(Property(test::kInterfaceCategory, 10, 0x11, &bad, 1)); }));
    const std::uint8_t bools[] = {1, 0, 2};
    // Indexes start at 0: values 1 and 0 pass, and the 2 at index 2 fails.
    EXPECT_EQ("Invalid netsetup boolean array " + kKey + " value 0x02 at 2 index.", FailureOf([&] {
                  CNetSetupProperty::GetBooleanArray(Property(test::kInterfaceCategory, 10, 0x1011, bools, 3));
              }));
}

TEST(NetSetupProperty, ChecksBufferThenTypeThenSize)
{
    const std::uint32_t value = 42;
    const struct {
        _NETSETUP_PROPERTY property;
        std::string failure;
    } cases[] = {
        {Property(test::kInterfaceCategory, 10, 0x00, nullptr, 4), "Invalid netsetup property " + kKey + " buffer."},
        {Property(test::kInterfaceCategory, 10, 0x00, &value, 4),
         "Invalid netsetup property " + kKey + " type 0x00000000."},
        {Property(test::kInterfaceCategory, 10, 0x07, &value, 2),
         "Invalid netsetup property " + kKey + " size 0x00000002."},
    };
    // Each case passes the earlier checks and fails the next one: a null buffer fails first
    // whatever the type, a real buffer with type 0 fails the type, and type 0x07 with 2 bytes
    // fails the size.
    for (const auto& c : cases)
        EXPECT_EQ(c.failure, FailureOf([&] { CNetSetupProperty::GetUInt32(c.property); }));
    // Type 0x07 with 4 bytes passes every check.
    EXPECT_EQ(42u, CNetSetupProperty::GetUInt32(Property(test::kInterfaceCategory, 10, 0x07, &value, 4)));
    const std::uint32_t six[2] = {};
    // Six bytes do not divide into four-byte elements.
    EXPECT_EQ("Invalid netsetup property " + kKey + " array size 0x00000006.", FailureOf([&] {
                  CNetSetupProperty::GetUInt32Array(Property(test::kInterfaceCategory, 10, 0x1007, six, 6));
              }));
}

TEST(NetSetupProperty, StringsDropTheirTerminatorAndNeedABufferOnlyWhenLong)
{
    // With no buffer, a size of 1 reads as an empty string, while a size of 2 requires a buffer.
    EXPECT_EQ(L"", CNetSetupProperty::GetString(Property(test::kInterfaceCategory, 10, 0x12, nullptr, 1)));
    EXPECT_EQ(L"", CNetSetupProperty::GetString(Property(test::kInterfaceCategory, 10, 0x00, nullptr, 8)));
    EXPECT_EQ("Invalid netsetup property " + kKey + " buffer.", FailureOf([] {
                  CNetSetupProperty::GetString(Property(test::kInterfaceCategory, 10, 0x12, nullptr, 2));
              }));
    const wchar_t text[] = L"ab?";
    // Size is in bytes: 6 bytes are three wchar_t, and the last one ('?') is taken as the
    // terminator and dropped, leaving "ab".
    EXPECT_EQ(L"ab", CNetSetupProperty::GetString(Property(test::kInterfaceCategory, 10, 0x12, text, 6)));
    // GetStringIndirect rejects the type that GetString accepts.
    EXPECT_EQ("Invalid netsetup property " + kKey + " type 0x00000012.", FailureOf([&] {
                  CNetSetupProperty::GetStringIndirect(Property(test::kInterfaceCategory, 10, 0x12, text, 6));
              }));
}

TEST(NetSetupProperty, DeviceUniquifierTextEndsAtItsNulOrTheValue)
{
    // The first 28 bytes hold seven 32-bit numbers, the first set to 7; any text follows them.
    unsigned char value[36] = {};
    value[0] = 7;
    // With size 28 there is no text, so Text is empty.
    auto uniquifier = CNetSetupProperty::GetDeviceUniquifier(Property(test::kInterfaceCategory, 10, 0x82, value, 28));
    EXPECT_EQ(L"", uniquifier->Text);
    std::memcpy(value + 28, L"abcd", 8);
    // Size 34 leaves 6 bytes of text, three wchar_t, with no NUL among them, so the text ends at
    // the value's end as "abc".
    uniquifier = CNetSetupProperty::GetDeviceUniquifier(Property(test::kInterfaceCategory, 10, 0x82, value, 34));
    EXPECT_EQ(L"abc", uniquifier->Text);
    // The seven numbers are printed as eight hex digits each, joined by colons, followed by the
    // text in quotes.
    EXPECT_EQ(L"00000007:00000000:00000000:00000000:00000000:00000000:00000000-\"abc\"",
              FormatDeviceUniquifier(*uniquifier));
}

TEST(NetSetupProperty, CopiesOwnTheirValue)
{
    std::uint32_t value = 5;
    // Create copies the value, so changing the local afterwards leaves the copy at 5.
    const auto copy = CNetSetupProperty::Create(Property(test::kInterfaceCategory, 10, 0x07, &value, 4));
    value = 6;
    EXPECT_EQ(5u, CNetSetupProperty::GetUInt32(copy->Record()));
    // A null value stays null in the copy and keeps its size.
    const auto empty = CNetSetupProperty::Create(Property(test::kInterfaceCategory, 10, 0x12, nullptr, 1));
    EXPECT_EQ(nullptr, empty->Record().value);
    EXPECT_EQ(1u, empty->Record().size);

    const auto list = CNetSetupProperty::CreateStringList({test::kBindCategory, 2}, {L"x", L"yz"});
    EXPECT_EQ(0x2012u, list->Record().type);
    // {x, yz} becomes 'x' NUL 'yz' NUL NUL: 6 wchar_t, 12 bytes, the same as the literal with its
    // implicit NUL.
    ASSERT_EQ(12u, list->Record().size);
    EXPECT_EQ(0, std::memcmp(L"x\0yz\0", list->Record().value, 12));
}

TEST(NetSetupProperty, TextForms)
{
    const _NETSETUP_OBJECT_ID id{2, {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}}};
    // The object type is printed as four hex digits, then the GUID in braces.
    EXPECT_EQ(L"0002:{11111111-2222-3333-4444-555555555555}", FormatObjectId(id));
    // Pid 0x10000 is printed with the five digits it needs, where pid 10 took four.
    EXPECT_EQ(L"{a111f1f0-5923-47c0-9a68-d0bafb577901}:10000",
              FormatPropertyKey(_NETSETUPPROPKEY{test::kDriverCategory, 0x10000}));
}

HRESULT WINAPI CountingFree(std::uint32_t count, void* array);
// Set by CountingFree: the number of calls, the count it last received, and the result it returns.
int g_frees = 0;
std::uint32_t g_freedCount = 0;
HRESULT g_freeResult = S_OK;

// The free function given to the array owners; it records the call and returns g_freeResult.
HRESULT WINAPI CountingFree(std::uint32_t count, void*)
{
    ++g_frees;
    g_freedCount = count;
    return g_freeResult;
}

TEST(NetSetupArrays, AreFreedOnceAndLogAFailingFree)
{
    _NETSETUP_PROPERTY records[2] = {};
    g_frees = 0;
    g_freeResult = S_OK;
    {
        // The copy at second makes two owners; the records are freed once, with count 2, after
        // both are gone.
        auto array = std::make_shared<CNetSetupPropertyArray>(records, 2, &CountingFree);
        EXPECT_EQ(&records[1], array->GetAt(1));
        EXPECT_EQ("Argument index is out of range.", FailureOf([&] { array->GetAt(2); }));
        auto second = array;
    }
    EXPECT_EQ(1, g_frees);
    EXPECT_EQ(2u, g_freedCount);

    // Null records with a nonzero count are refused.
    EXPECT_EQ("Invalid arguments.", FailureOf([] { CNetSetupObjectArray(nullptr, 1, &CountingFree); }));
    EXPECT_EQ("Invalid deleter pointer.", FailureOf([&] { CNetSetupObjectArray(records, 1, nullptr); }));

    test::LogCapture capture;
    // E_FAIL from the free is logged by the destructor; the result is reset afterwards so later
    // frees succeed.
    g_freeResult = static_cast<HRESULT>(0x80004005);
    {
        CNetSetupObjectArray objects(records, 1, &CountingFree);
    }
    g_freeResult = S_OK;
    EXPECT_TRUE(test::HasLineEnding(capture.Lines(), "Failed to free NetSetupApi objects."));
}

}  // namespace
