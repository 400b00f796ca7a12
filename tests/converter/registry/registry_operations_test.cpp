/*
 * Tests the typed registry helpers on a fresh key under HKEY_CURRENT_USER. The tests cover each
 * writer's stored bytes and trace line, and opening and creating keys and setting their security,
 * with traces and errors. They also cover the current control set name, typed and comparing reads,
 * kRegUniString values and GUID parsing. The fixture opens the scratch key once with full access
 * and passes it to every helper as key_, while scratch_ sets up and inspects values directly.
 */
#include "converter/registry/registry_operations.h"

#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"
#include "support/library_log_level.h"
#include "support/scratch_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace reg = Windows::Registry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RegistryOperations : public ::testing::Test {
protected:
    // scratch_ is declared before key_, so it already exists when key_'s initialiser opens it.
    RegistryOperations() : scratch_(HKEY_CURRENT_USER), key_(new win::win_reg_key_t(scratch_.Open(KEY_ALL_ACCESS))) {}

    test::scratch_key_t scratch_;
    reg::key_t key_;
};

TEST_F(RegistryOperations, WritesTraceAtLevelOneOnly)
{
    FILETIME time = {};
    // The fields are year, month, day of week, day, then the time of day; SystemTimeToFileTime
    // ignores the day of week.
    SYSTEMTIME day = {2006, 6, 3, 21, 0, 0, 0, 0};
    ::SystemTimeToFileTime(&day, &time);
    // Each case holds the value name, the write, the one trace line expected at level 1, and the
    // type and bytes expected in the registry.
    const struct {
        const wchar_t* name;
        std::function<void(const reg::key_t&)> write;
        std::string trace;
        DWORD type;
        test::bytes_t bytes;
    } cases[] = {
        {L"X", [](const reg::key_t& k) { reg::WriteInt32(k, L"X", 12); },
         "[Registry] !WriteInt32() \"X\"=REG_DWORD:0000000c", REG_DWORD, test::NumberBytes<DWORD>(12)},
        {L"M",
         [](const reg::key_t& k) {
             // A multi-string is stored as each string with its terminator plus one final
             // terminator, so one and two take 9 wide characters. An empty list, case E, still
             // stores two terminators.
             reg::WriteMultiString(k, L"M", {L"one", L"two"});
         },
         "[Registry] !WriteInt32() \"M\"=REG_MULTI_SZ:\"one,two\"", REG_MULTI_SZ,
         test::WideBytes(std::wstring(L"one\0two\0\0", 9))},
        {L"E", [](const reg::key_t& k) { reg::WriteMultiString(k, L"E", {}); },
         "[Registry] !WriteInt32() \"E\"=REG_MULTI_SZ:\"\"", REG_MULTI_SZ, test::WideBytes(std::wstring(2, L'\0'))},
        {L"S", [](const reg::key_t& k) { reg::WriteString(k, L"S", L"text"); },
         "[Registry] !WriteInt32() \"S\"=REG_SZ:\"text\"", REG_SZ, test::WideBytes(std::wstring(L"text\0", 5))},
        {L"U", [](const reg::key_t& k) { reg::WriteTypedString(k, L"U", L"ab", reg::kRegUniString); },
         "[Registry] !WriteInt32() \"U\"=0x00020001:\"ab\"", reg::kRegUniString,
         test::WideBytes(std::wstring(L"ab\0", 3))},
        {L"Q", [](const reg::key_t& k) { reg::WriteInt64(k, L"Q", 0x1122334455667788ull); },
         "[Registry] !WriteInt64() \"Q\"=REG_QWORD:1122334455667788", REG_QWORD,
         test::NumberBytes<unsigned long long>(0x1122334455667788ull)},
        {L"B",
         [](const reg::key_t& k) {
             // Binary data is traced as hex bytes in braces. FILETIME data is instead shown as a
             // formatted time in double braces.
             reg::WriteBinary(k, L"B", Common::CArray<unsigned char>{0x0a, 0xff});
         },
         "[Registry] !WriteBinary() \"B\"=REG_BINARY:{0a ff}", REG_BINARY, test::bytes_t{0x0a, 0xff}},
        {L"T", [&](const reg::key_t& k) { reg::WriteBinary(k, L"T", time); },
         "[Registry] !WriteBinary() \"T\"=REG_BINARY:{{21-06-2006 00:00:00.000}}", REG_BINARY, test::NumberBytes(time)},
        {L"N", [](const reg::key_t& k) { reg::WriteEmpty(k, L"N"); }, "[Registry] !WriteEmpty() \"N\"=REG_NONE",
         REG_NONE, test::bytes_t()},
    };
    for (const auto& c : cases) {
        // Every case is written twice: at level 0 no trace may appear, and at level 1 exactly the
        // one expected line.
        for (const std::int32_t level : {0, 1}) {
            test::library_log_level_t logLevel(level);
            c.write(key_);
            if (level == 0) {
                EXPECT_THAT(logLevel.Texts(), IsEmpty()) << c.trace;
            } else {
                EXPECT_THAT(logLevel.Texts(), ElementsAre(c.trace));
            }
        }
    }
    for (const auto& c : cases) {
        const auto stored = scratch_.Raw(c.name);
        EXPECT_EQ(c.bytes, stored.second) << c.trace;
        // The type of the REG_NONE value is not checked, only that its data is empty.
        if (c.type != REG_NONE) {
            EXPECT_EQ(c.type, stored.first) << c.trace;
        }
    }
}

TEST_F(RegistryOperations, KeyOperationsTrace)
{
    scratch_.CreateChild(L"Child");
    scratch_.CreateUnreadableChild(L"Locked");
    test::library_log_level_t level(1);
    // Each call logs the subkey path and the access mask in hex: KEY_READ shows as 0x00020019, and
    // CreateSubKey's access, KEY_ALL_ACCESS, shows as 0x000f003f.
    EXPECT_TRUE(reg::OpenSubKey(key_, L"Child", KEY_READ));
    // TryOpenSubKey returns an empty key for a missing path instead of throwing.
    EXPECT_FALSE(reg::TryOpenSubKey(key_, L"Missing"));
    // Creates both levels of the path in one call.
    const reg::key_t made = reg::CreateSubKey(key_, L"Made\\Deeper");
    reg::SetSecurity(made, L"O:SYG:SYD:(A;CI;KA;;;WD)");
    EXPECT_THAT(level.Texts(), ElementsAre("[Registry] !OpenSubKey() [Child],0x00020019",
                                           "[Registry] !TryOpenSubKey() [Missing],0x00020019",
                                           "[Registry] !CreateSubKey() [Made\\Deeper],0x000f003f",
                                           "[Registry] !SetSecurity(),{O:SYG:SYD:(A;CI;KA;;;WD)}"));
    EXPECT_TRUE(scratch_.HasChild(L"Made\\Deeper"));

    // Access denied is not treated as a missing key: TryOpenSubKey throws, with the path in the
    // message.
    const auto denied = test::ThrownBy<exc::win_sys_exc_t>([&] { reg::TryOpenSubKey(key_, L"Locked"); });
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), denied.GetCode());
    EXPECT_EQ("Failed to open subkey. Path: [Locked].", test::PartTexts(denied).at(1));

    // An SDDL string that does not parse raises win_sys_exc_t, with the conversion message as its
    // second part.
    const auto badSddl = test::ThrownBy<exc::win_sys_exc_t>([&] { reg::SetSecurity(key_, L"no sddl"); });
    EXPECT_EQ("Failed to convert string to security descriptor.", test::PartTexts(badSddl).at(1));
}

TEST_F(RegistryOperations, CurrentControlSetName)
{
    scratch_.CreateChild(L"Select");
    // The Current number is padded to three digits: 1 gives ControlSet001, 12 gives ControlSet012,
    // and 1234 keeps all four digits.
    for (const auto& c : {std::make_pair(1u, L"ControlSet001"), std::make_pair(12u, L"ControlSet012"),
                          std::make_pair(1234u, L"ControlSet1234")}) {
        scratch_.Put(L"Current", REG_DWORD, test::NumberBytes<DWORD>(c.first), L"Select");
        test::library_log_level_t level(1);
        // Reads the Current value of the Select subkey below the given key and builds the name
        // from it.
        EXPECT_EQ(c.second, reg::GetCurrentControlSetRegKey(key_));
        EXPECT_THAT(level.Texts(), ElementsAre("[Registry] !GetCurrentControlSetRegKey(), CurrentControlSet=\"" +
                                               std::string(c.second, c.second + std::wcslen(c.second)) + "\""));
    }
    scratch_.DeleteValue(L"Current", L"Select");
    // Without a Current value the call throws.
    EXPECT_THROW(reg::GetCurrentControlSetRegKey(key_), std::exception);
}

TEST_F(RegistryOperations, TypedReads)
{
    scratch_.PutText(L"Text", REG_SZ, L"Some Text");
    scratch_.Put(L"List", REG_MULTI_SZ, test::WideBytes(std::wstring(L"a\0B\0\0", 5)));
    scratch_.Put(L"Number", REG_DWORD, test::NumberBytes<DWORD>(5));
    EXPECT_EQ(L"Some Text", reg::ReadString(key_, L"Text"));
    EXPECT_EQ(5u, reg::ReadInt32(key_, L"Number"));
    // The multi-string reads back as its strings in order, with no entry for the final terminator.
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"B"}), *reg::ReadMultiString(key_, L"List"));
    DWORD type = REG_NONE;
    // Read returns the raw data and sets type; a DWORD of 5 comes back as the little-endian bytes
    // 5, 0, 0, 0.
    EXPECT_EQ((Common::CArray<unsigned char>{5, 0, 0, 0}), *reg::Read(key_, L"Number", type));
    EXPECT_EQ(DWORD(REG_DWORD), type);

    // TryReadString compares text ignoring case, and returns false for a missing value.
    EXPECT_TRUE(reg::TryReadString(key_, L"Text", L"some TEXT"));
    EXPECT_FALSE(reg::TryReadString(key_, L"Text", L"other"));
    EXPECT_FALSE(reg::TryReadString(key_, L"Missing", L"Some Text"));
    // TryReadMultiString needs the same number of strings, each equal ignoring case.
    EXPECT_TRUE(reg::TryReadMultiString(key_, L"List", {L"A", L"b"}));
    EXPECT_FALSE(reg::TryReadMultiString(key_, L"List", {L"a"}));
    EXPECT_FALSE(reg::TryReadMultiString(key_, L"List", {L"a", L"b", L"c"}));

    // A value of another type is an error rather than a mismatch; type 4 is REG_DWORD.
    const auto wrongType = test::ThrownBy<exc::runtime_exc_t>([&] { reg::TryReadString(key_, L"Number", L"5"); });
    EXPECT_THAT(test::PartTexts(wrongType), ElementsAre("Unexpected registry type: [4].",
                                                        "Cannot retrieve a registry value. Value name: [Number]."));
    EXPECT_EQ(test::OnlyMessage("Cannot find 32-bit integer value 'Missing' in the Windows registry."),
              test::ThrownBy<exc::runtime_exc_t>([&] { reg::ReadInt32(key_, L"Missing"); }).GetParts());
    EXPECT_EQ(test::OnlyMessage("Windows Registry multi-string value Missing cannot be found."),
              test::ThrownBy<exc::runtime_exc_t>([&] { reg::ReadMultiString(key_, L"Missing"); }).GetParts());
    // Read reports a missing value with the system error code, unlike the typed readers, which
    // raise their own messages.
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND),
              test::ThrownBy<exc::win_sys_exc_t>([&] { reg::Read(key_, L"Missing", type); }).GetCode());
}

TEST_F(RegistryOperations, UniStrings)
{
    scratch_.Put(L"Ab", reg::kRegUniString, test::WideBytes(std::wstring(L"ab\0", 3)));
    scratch_.Put(L"Empty", reg::kRegUniString, test::bytes_t());
    scratch_.Put(L"Odd", reg::kRegUniString, test::bytes_t{'a'});
    scratch_.PutText(L"Plain", REG_SZ, L"ab");
    // ReadUniString returns the text without its terminator, and both empty data and a single byte
    // read as empty.
    EXPECT_EQ(L"ab", reg::ReadUniString(key_, L"Ab"));
    EXPECT_EQ(L"", reg::ReadUniString(key_, L"Empty"));
    EXPECT_EQ(L"", reg::ReadUniString(key_, L"Odd"));
    // A REG_SZ value is rejected, and its type 1 is shown in hex.
    EXPECT_EQ(test::OnlyMessage("Invalid Windows Registry value Plain type 0x00000001."),
              test::ThrownBy<exc::runtime_exc_t>([&] { reg::ReadUniString(key_, L"Plain"); }).GetParts());
}

TEST_F(RegistryOperations, GuidReads)
{
    scratch_.PutText(L"Id", REG_SZ, L"{F8615163-DF3E-46C5-913F-F2D2F965ED0E}");
    scratch_.PutText(L"NoId", REG_SZ, L"{not a guid}");
    GUID id = {};
    // TryReadGuid parses the braced string into id; text that is not a GUID, or a missing value,
    // gives false.
    EXPECT_TRUE(reg::TryReadGuid(key_, L"Id", id));
    EXPECT_EQ(0xF8615163u, id.Data1);
    EXPECT_EQ(0xF9u, id.Data4[4]);
    EXPECT_FALSE(reg::TryReadGuid(key_, L"NoId", id));
    EXPECT_FALSE(reg::TryReadGuid(key_, L"Missing", id));
}

}  // namespace
