// The stage and create exports of the loaded library on an offline image
// fixture: a staged DRIVERS hive, a SYSTEM hive and the image's network setup
// double. The runs use their own (emulated) transaction unless a case says
// the caller's transaction is in use, when plain keys are passed.

#include "converter_dll.h"
#include "staged_image.h"
#include "support/fake_library_logger.h"
#include "support/tree_dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <winternl.h>

#include <algorithm>
#include <cwctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using test::converter_dll_t;
using ::testing::HasSubstr;
using ::testing::Not;

// Drives the library's stage and create exports on an offline image fixture, then checks the
// registry trees they write and the journal kept by the image's network setup double. Each
// HvNicExports case builds fresh driver and SYSTEM hives, stages the driver and connects a fake
// logger. Its destructor resets the one shared library instance, so level and last error do not
// leak into the next case. Raw, Text and KeyExists read the hives directly through the registry
// API, while Lines and JournalOf return what the library logged and what the double recorded, and
// cases count the matching lines. Failure cases dump the whole tree before and after a run to show
// it is unchanged.
const converter_dll_t& Dll()
{
    return converter_dll_t::Instance();
}

const std::wstring kClassKey = L"ControlSet001\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
// The instance id is the bus device id followed by kVmBus in braces; kEnumKey places it under
// Enum.
const std::wstring kDeviceInstanceId =
    L"VMBUS\\{f8615163-df3e-46c5-913f-f2d2f965ed0e}\\{11111111-2222-3333-4444-555555555555}";
const std::wstring kEnumKey = L"ControlSet001\\Enum\\" + kDeviceInstanceId;
// Appears, braced and in lower case, in transaction names and log lines such as
// HyperV_Create_{12345678-1234-1234-1234-123456789abc}.
const GUID kSession = {0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}};
const GUID kVmBus = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

std::string Narrow(const std::wstring& text)
{
    return test::Narrow(text);
}

// StringFromGUID2 writes upper-case hex in braces (39 characters, well inside 64). The result is
// lowered so it compares with the lower-case ids the library writes.
std::wstring Braced(const GUID& id)
{
    wchar_t text[64];
    ::StringFromGUID2(id, text, 64);
    std::wstring lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
    return lower;
}

// Queries twice, first for the size and then for the data. A type of 0xFFFFFFFF with no bytes
// marks a key or value that could not be read, and CopyValue tests for it. An empty name reads the
// key's default value.
std::pair<DWORD, test::bytes_t> Raw(HKEY root, const std::wstring& path, const std::wstring& name)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {0xFFFFFFFF, {}};
    DWORD type = 0, size = 0;
    ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    test::bytes_t bytes(size);
    const LSTATUS status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return {0xFFFFFFFF, {}};
    return {type, bytes};
}

// Takes the bytes as UTF-16, dropping an odd trailing byte, and strips every trailing NUL, so a
// REG_SZ and a REG_MULTI_SZ that ends in NULs both compare as plain text.
std::wstring Text(const std::pair<DWORD, test::bytes_t>& value)
{
    std::wstring text(value.second.size() / 2, L'\0');
    std::memcpy(&text[0], value.second.data(), text.size() * 2);
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

bool KeyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

// Resolves RtlHashUnicodeString from ntdll at run time and hashes case-insensitively (TRUE) with
// algorithm argument 0. Prints the result as eight lower-case hex digits, the form the strong name
// embeds.
std::string HashOf(const std::wstring& text)
{
    using hash_t = LONG(WINAPI*)(const UNICODE_STRING*, BOOLEAN, ULONG, ULONG*);
    const auto hash = reinterpret_cast<hash_t>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlHashUnicodeString")));
    UNICODE_STRING value{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2),
                         const_cast<wchar_t*>(text.c_str())};
    ULONG result = 0;
    hash(&value, TRUE, 0, &result);
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%08lx", result);
    return digits;
}

// Counts the lines that contain the text anywhere, not only at the start.
std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// The library's log goes to a logger of the case at the level the case asks.
class HvNicExports : public ::testing::Test {
protected:
    // The hives are built, the INF and the network setup double are installed into the image, and
    // the driver is staged before the logger is connected, so every create case starts with a
    // staged driver.
    HvNicExports()
        : drivers_([](test::scratch_key_t& key) { test::BuildNetDriverDatabase(key); }),
          system_([](test::scratch_key_t& key) { test::BuildSystemHive(key); })
    {
        image_.WriteInf(test::NetworkInfText());
        image_.InstallNetSetupDouble();
        test::StageUnlocked(drivers_, image_);
        Dll().Connect(&logger_);
    }
    // Calls Initialize with empty strings, sets level 0 and drains the last error, so the next
    // case starts clean even if this one failed partway.
    ~HvNicExports() override
    {
        Dll().Initialize(L"", L"");
        Dll().SetLevel(0);
        Dll().TakeLastError();
    }

    // external selects the caller's transaction, and then the hive roots are used as plain keys.
    // Returns the export's status: 0 on success, 1 on the failures these cases check.
    int Create(GUID& result, BOOL external = FALSE, const wchar_t* adapter = L"Adapter 1",
               const wchar_t* network = L"Network 1")
    {
        return Dll().CreateHvNic(&kSession, image_.Root().c_str(), external, drivers_.Root(), system_.Root(), &kVmBus,
                                 adapter, network, &result);
    }

    // A nonzero status records a failure with the library's last error, but the GUID is still
    // returned; it stays zero if the export never set it.
    GUID CreateOk()
    {
        GUID result{};
        const int status = Create(result);
        EXPECT_EQ(0, status) << Narrow(Dll().TakeLastError());
        return result;
    }

    // Returns every record so far; cases note the size before a run and drop that prefix to see
    // only the later lines.
    std::vector<std::string> Lines() { return logger_.Records(); }

    // Collects each journal line that starts with head, plus the two-space-indented lines that
    // follow it. For example, a NetSetupCreateObject header followed by 29 property lines yields
    // 30 entries.
    std::vector<std::string> JournalOf(const std::string& head) const
    {
        std::vector<std::string> found;
        const auto lines = image_.NetSetupJournal();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].compare(0, head.size(), head) != 0)
                continue;
            found.push_back(lines[i]);
            for (std::size_t j = i + 1; j < lines.size() && lines[j].compare(0, 2, "  ") == 0; ++j)
                found.push_back(lines[j]);
        }
        return found;
    }

    test::fake_library_logger_t logger_;
    test::offline_image_t image_;
    test::hive_fixture_t drivers_;
    test::hive_fixture_t system_;
};

TEST_F(HvNicExports, CreatesTheAdapterInTheImage)
{
    const GUID id = CreateOk();
    // On this fixture's SYSTEM hive the adapter gets class instance 0001, seen both in the Enum
    // key's Driver value and in the instance's DeviceInstanceID back reference.
    const std::wstring instance = kClassKey + L"\\0001";
    EXPECT_EQ(Braced(id), Text(Raw(system_.Root(), instance, L"NetCfgInstanceId")));
    EXPECT_EQ(L"{4d36e972-e325-11ce-bfc1-08002be10318}\\0001", Text(Raw(system_.Root(), kEnumKey, L"Driver")));
    EXPECT_EQ(L"Adapter 1", Text(Raw(system_.Root(), kEnumKey, L"FriendlyName")));
    EXPECT_EQ(kDeviceInstanceId, Text(Raw(system_.Root(), instance, L"DeviceInstanceID")));
    EXPECT_EQ(L"6-21-2006", Text(Raw(system_.Root(), instance, L"DriverDate")));
    EXPECT_EQ(L"Microsoft Hyper-V Network Adapter", Text(Raw(system_.Root(), instance, L"DriverDesc")));

    // The property's default value has a type outside the standard REG_ range. Its text joins,
    // with colons: INF name, the hashes of the two string tokens, configuration, version and
    // device id.
    const auto strongName =
        Raw(system_.Root(), kEnumKey + L"\\Properties\\{83da6326-97a6-4088-9453-a1923f573b29}\\0003", L"");
    EXPECT_EQ(0xFFFF0012u, strongName.first);
    EXPECT_EQ("wnetvsc.inf:" + HashOf(L"%Msft%") + HashOf(L"%VmBusNic.DeviceDesc%") +
                  ":VmBusNic.ndi:10.0.19041.1:VMBUS\\{f8615163-df3e-46c5-913f-f2d2f965ed0e}",
              Narrow(Text(strongName)));

    // The interface key name is ##? followed by the instance id with each backslash turned into #,
    // then #, then the interface class GUID.
    const std::wstring interfaceKey =
        L"ControlSet001\\Control\\DeviceClasses\\{ad498944-762f-11d0-8dcb-00c04fc3358c}\\##?#VMBUS#{f8615163-df3e-"
        L"46c5-913f-f2d2f965ed0e}#{11111111-2222-3333-4444-555555555555}#{ad498944-762f-11d0-8dcb-00c04fc3358c}";
    EXPECT_EQ(kDeviceInstanceId, Text(Raw(system_.Root(), interfaceKey, L"DeviceInstance")));
    EXPECT_TRUE(KeyExists(system_.Root(), interfaceKey + L"\\#"));
    EXPECT_TRUE(KeyExists(system_.Root(),
                          L"ControlSet001\\Control\\DeviceClasses\\{cac88484-7515-4c03-82e6-71a87abac361}\\##?#VMBUS#"
                          L"{f8615163-df3e-46c5-913f-f2d2f965ed0e}#{11111111-2222-3333-4444-555555555555}#{cac88484-"
                          L"7515-4c03-82e6-71a87abac361}\\#"));
    // The device is listed under BaseContainers as a value named by its instance id, of type
    // REG_NONE with no data.
    const auto container =
        Raw(system_.Root(),
            L"ControlSet001\\Control\\DeviceContainers\\{00000000-0000-0000-FFFF-FFFFFFFFFFFF}\\BaseContainers\\"
            L"{00000000-0000-0000-FFFF-FFFFFFFFFFFF}",
            kDeviceInstanceId);
    EXPECT_EQ(static_cast<DWORD>(REG_NONE), container.first);
    EXPECT_TRUE(container.second.empty());

    // The staged Driver tree: multi-string and binary keep type and bytes,
    // the private string type becomes REG_SZ.
    const std::wstring params = instance + L"\\Ndi\\Params\\*JumboPacket";
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_MULTI_SZ, test::WideBytes(std::wstring(L"1514\0"
                                                                                          L"9014\0\0",
                                                                                          11))}),
              Raw(system_.Root(), params, L"Choices"));
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_BINARY, test::bytes_t{0x0f, 0xa0, 0x00, 0xff}}),
              Raw(system_.Root(), params, L"Mask"));
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_SZ, test::WideBytes(std::wstring(L"1514", 5))}),
              Raw(system_.Root(), params, L"default"));
}

// At level 1 the run logs the transaction name built from the session GUID. The double journals
// one NetSetupCreateObject header (count 29) and 29 property lines, so property i sits at
// created[i + 1].
TEST_F(HvNicExports, OwnTransactionAndNetworkSetupProperties)
{
    ASSERT_EQ(0, Dll().SetLevel(1));
    CreateOk();
    const auto lines = Lines();
    EXPECT_EQ(1u, CountContaining(lines,
                                  "[Registry] Creating registry transaction "
                                  "(\"HyperV_Create_{12345678-1234-1234-1234-123456789abc}\" name)"));
    EXPECT_EQ(1u, CountContaining(lines, "> IsExternalTransaction=false"));

    const auto created = JournalOf("NetSetupCreateObject");
    ASSERT_EQ(30u, created.size());
    EXPECT_THAT(created[0], HasSubstr("type=0x00000002 count=29"));
    // Category and id of each property, in table order.
    const std::vector<std::string> keys = {
        "f1f4-5923-47c0-9a68-d0bafb577901}:0032", "f1f1-5923-47c0-9a68-d0bafb577901}:0002",
        "f1f1-5923-47c0-9a68-d0bafb577901}:0008", "f1f1-5923-47c0-9a68-d0bafb577901}:0004",
        "f1f1-5923-47c0-9a68-d0bafb577901}:000A", "f1f1-5923-47c0-9a68-d0bafb577901}:0006",
        "f1f1-5923-47c0-9a68-d0bafb577901}:000C", "f1f1-5923-47c0-9a68-d0bafb577901}:000E",
        "f1f4-5923-47c0-9a68-d0bafb577901}:000A", "f1f4-5923-47c0-9a68-d0bafb577901}:000C",
        "f1f4-5923-47c0-9a68-d0bafb577901}:000E", "f1f4-5923-47c0-9a68-d0bafb577901}:001E",
        "f1f4-5923-47c0-9a68-d0bafb577901}:0020", "f200-5923-47c0-9a68-d0bafb577901}:0006",
        "f200-5923-47c0-9a68-d0bafb577901}:0014", "f1f0-5923-47c0-9a68-d0bafb577901}:0014",
        "f1ef-5923-47c0-9a68-d0bafb577901}:0002", "f1ef-5923-47c0-9a68-d0bafb577901}:0014",
        "f1f4-5923-47c0-9a68-d0bafb577901}:003C", "f1f4-5923-47c0-9a68-d0bafb577901}:0034",
        "f1f4-5923-47c0-9a68-d0bafb577901}:0040", "f1f4-5923-47c0-9a68-d0bafb577901}:0090",
        "f1f4-5923-47c0-9a68-d0bafb577901}:0038", "f1f4-5923-47c0-9a68-d0bafb577901}:00DC",
        "f1f4-5923-47c0-9a68-d0bafb577901}:0028", "f1f4-5923-47c0-9a68-d0bafb577901}:0010",
        "f1f4-5923-47c0-9a68-d0bafb577901}:0012", "f1f0-5923-47c0-9a68-d0bafb577901}:000A",
        "f1f1-5923-47c0-9a68-d0bafb577901}:0028"};
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_THAT(created[i + 1], HasSubstr(keys[i])) << i;
    // Seven of the boot-critical drivers are seeded in the image: 20 bytes each.
    EXPECT_THAT(created[29], HasSubstr("type=0x00001081 size=0x0000008c"));
    EXPECT_THAT(created[2], HasSubstr("size=0x0000000e"));  // "ndis5", NUL, NUL
    EXPECT_THAT(created[3], HasSubstr("size=0x00000002"));  // an empty list
    EXPECT_THAT(created[4], HasSubstr("size=0x00000014"));  // "ethernet", NUL, NUL
}

// Level 0 keeps only info lines: no registry trace lines (prefix "[Registry] !") and no value
// dumps ("> name=").
TEST_F(HvNicExports, LevelZeroWritesOnlyInfoLines)
{
    CreateOk();
    const auto lines = Lines();
    EXPECT_EQ(1u, CountContaining(lines,
                                  "[PlatformConverter] Creating Hyper-V Network Adapter "
                                  "(\"{12345678-1234-1234-1234-123456789abc}\" sessionid"));
    EXPECT_EQ(1u, CountContaining(lines, "[Task] Creating network configuration"));
    EXPECT_EQ(0u, CountContaining(lines, "[Registry] !"));
    EXPECT_EQ(0u, CountContaining(lines, "> IsPresent="));
    EXPECT_EQ(0u, CountContaining(lines, "> SessionId="));
}

TEST_F(HvNicExports, BootCriticalDriversAreTheSeededDriverObjects)
{
    CreateOk();
    // One filtered lookup per boot-critical id.
    std::vector<std::string> seeded;
    for (const std::string& line : image_.NetSetupJournal())
        if (line.find("NetSetupGetObjects type=0x00000004") != std::string::npos)
            seeded.push_back(line);
    // The journal holds 18 boot-critical lookups in all, though only seven of those drivers are
    // seeded.
    ASSERT_EQ(18u, seeded.size());
    const auto created = JournalOf("NetSetupCreateObject");
    ASSERT_EQ(30u, created.size());
    const std::string& boot = created[29];
    // The double seeds ms_tcpip, ms_tcpip6, ms_pacer, ms_msclient, ms_server,
    // ms_lltdio and ms_rspndr as {5eed0000-0000-0000-0000-00000000000N},
    // N counting from 1 in that order; the value follows the boot-critical
    // list instead: tcpip, tcpip6, server, pacer, msclient, lltdio, rspndr.
    std::string expected;
    // Each 20-byte entry is the four bytes 04 00 00 00, then the GUID in memory order: Data1
    // 5eed0000 stored little-endian as 0000ed5e, zero Data2 and Data3, and N as the last byte. The
    // order 01 02 05 03 04 06 07 maps the seeding order onto the boot-critical order.
    for (const char* n : {"01", "02", "05", "03", "04", "06", "07"})
        expected += std::string("04000000") + "0000ed5e" + "0000" + "0000" + "00000000000000" + n;
    EXPECT_EQ(expected, boot.substr(boot.find("value=") + 6));
}

TEST_F(HvNicExports, SecondRunFindsEverything)
{
    const GUID first = CreateOk();
    // Clearing the journal and noting the log size isolate the second run. It must reuse the GUID,
    // create no network setup object, log Found once and log no Linking or Creating tasks.
    image_.ClearNetSetupJournal();
    ASSERT_EQ(0, Dll().SetLevel(1));
    const std::size_t firstRun = Lines().size();
    const GUID second = CreateOk();
    EXPECT_EQ(Braced(first), Braced(second));
    EXPECT_TRUE(JournalOf("NetSetupCreateObject").empty());
    auto lines = Lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(firstRun));
    EXPECT_EQ(1u, CountContaining(lines, "[Task] Found PnP network device"));
    EXPECT_EQ(0u, CountContaining(lines, "[Task] Linking"));
    EXPECT_EQ(0u, CountContaining(lines, "[Task] Creating"));
    EXPECT_FALSE(KeyExists(system_.Root(), kClassKey + L"\\0003"));
}

// Takes the lines by value and drops the first count of them.
std::vector<std::string> LinesAfter(std::vector<std::string> lines, std::size_t count)
{
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
    return lines;
}

// Asserts the value was readable before writing it, so Raw's 0xFFFFFFFF type is never copied as a
// real type.
void CopyValue(HKEY fromRoot, HKEY toRoot, const std::wstring& path, const std::wstring& name)
{
    const auto value = Raw(fromRoot, path, name);
    ASSERT_NE(0xFFFFFFFF, value.first) << Narrow(name);
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(toRoot, path.c_str(), name.c_str(), value.first, value.second.data(),
                                               static_cast<DWORD>(value.second.size())));
}

// A device key with the values an earlier run wrote, but without "Driver",
// taken from a run on another hive: that run locks the keys it writes.
void PlantDeviceKeyOfAnEarlierRun(const test::offline_image_t& image, const test::hive_fixture_t& drivers, HKEY system)
{
    // The earlier run writes into a throwaway SYSTEM hive. Only the four matching values are
    // copied across, and RegSetKeyValueW creates the Enum key in the target as needed, so that key
    // has no Driver value.
    test::hive_fixture_t earlier([](test::scratch_key_t& key) { test::BuildSystemHive(key); });
    GUID id{};
    ASSERT_EQ(0, Dll().CreateHvNic(&kSession, image.Root().c_str(), FALSE, drivers.Root(), earlier.Root(), &kVmBus,
                                   L"Adapter 1", L"Network 1", &id))
        << Narrow(Dll().TakeLastError());
    for (const wchar_t* name : {L"ClassGUID", L"CompatibleIDs", L"HardwareID", L"FriendlyName"})
        CopyValue(earlier.Root(), system, kEnumKey, name);
}

// The class GUID is compared as a GUID, so its letter case does not matter.
TEST_F(HvNicExports, PnpDeviceWithAnUpperCaseClassIsFound)
{
    CreateOk();
    ASSERT_EQ(0, Dll().SetLevel(1));
    const std::wstring upperClass = L"{4D36E972-E325-11CE-BFC1-08002BE10318}";
    // The size counts the terminating NUL: (38 + 1) * 2 gives 78 bytes.
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(system_.Root(), kEnumKey.c_str(), L"ClassGUID", REG_SZ,
                                               upperClass.c_str(), static_cast<DWORD>((upperClass.size() + 1) * 2)));
    const std::size_t before = Lines().size();
    CreateOk();
    const auto lines = LinesAfter(Lines(), before);
    EXPECT_EQ(1u, CountContaining(lines, "[Task] Found PnP network device"));
    EXPECT_EQ(0u, CountContaining(lines, "[Task] Creating PnP network device"));
    EXPECT_EQ(0u, CountContaining(lines, "[Task] Linking"));
    // The run matched the device without writing ClassGUID back, so the upper-case text stays.
    EXPECT_EQ(upperClass, Text(Raw(system_.Root(), kEnumKey, L"ClassGUID")));
}

// A device key that matches in every value but names no driver instance is
// not the adapter's: the whole device is written over it, and values the run
// does not write stay.
TEST_F(HvNicExports, PnpDeviceWithoutDriverIsWrittenAgainOverItsKey)
{
    PlantDeviceKeyOfAnEarlierRun(image_, drivers_, system_.Root());
    const std::wstring kept = L"kept";
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(system_.Root(), kEnumKey.c_str(), L"Other", REG_SZ, kept.c_str(),
                                               static_cast<DWORD>((kept.size() + 1) * 2)));
    ASSERT_EQ(0, Dll().SetLevel(1));
    const std::size_t before = Lines().size();
    CreateOk();
    const auto lines = LinesAfter(Lines(), before);
    EXPECT_EQ(1u, CountContaining(lines, "[Task] PnP network device not found"));
    EXPECT_EQ(1u, CountContaining(lines, "[Task] Creating PnP network device"));
    EXPECT_EQ(L"{4d36e972-e325-11ce-bfc1-08002be10318}\\0001", Text(Raw(system_.Root(), kEnumKey, L"Driver")));
    EXPECT_EQ(kept, Text(Raw(system_.Root(), kEnumKey, L"Other")));
    // Capabilities was not among the planted values, so a REG_DWORD there shows the whole device
    // was written again.
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), Raw(system_.Root(), kEnumKey, L"Capabilities").first);
}

// Removing class instance 0001 leaves the network setup configuration in place. The second run
// finds that configuration alone, reuses its GUID and writes instance 0001 again with that GUID.
TEST_F(HvNicExports, KeepsTheGuidOfAConfigurationFoundAlone)
{
    const GUID first = CreateOk();
    ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(system_.Root(), (kClassKey + L"\\0001").c_str()));
    const GUID second = CreateOk();
    EXPECT_EQ(Braced(first), Braced(second));
    EXPECT_EQ(Braced(first), Text(Raw(system_.Root(), kClassKey + L"\\0001", L"NetCfgInstanceId")));
    EXPECT_EQ(kDeviceInstanceId, Text(Raw(system_.Root(), kClassKey + L"\\0001", L"DeviceInstanceID")));
}

TEST_F(HvNicExports, AnInstanceLinkedToANewConfigurationGetsItsValues)
{
    const GUID first = CreateOk();
    const std::wstring instance = kClassKey + L"\\0001";
    HKEY key = system_.Open(instance);
    // The stale value lets the test see that linking to a new configuration writes NetLuidIndex
    // again instead of keeping it.
    const DWORD stale = 0xdead;
    ::RegSetValueExW(key, L"NetLuidIndex", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stale), sizeof(stale));
    ::RegCloseKey(key);
    // The image's network setup loses the configuration.
    ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(system_.Root(), L"ControlSet001\\Control\\NetworkSetupDouble\\0002"));

    const GUID second = CreateOk();
    EXPECT_NE(Braced(first), Braced(second));
    EXPECT_EQ(Braced(second), Text(Raw(system_.Root(), instance, L"NetCfgInstanceId")));
    const auto luid = Raw(system_.Root(), instance, L"NetLuidIndex");
    ASSERT_EQ(static_cast<DWORD>(REG_DWORD), luid.first);
    EXPECT_NE(test::NumberBytes<DWORD>(stale), luid.second);
}

TEST_F(HvNicExports, FailedNetworkSetupCommitLeavesTheHiveAsItWas)
{
    // Comparing whole-tree dumps shows the rollback covers every key and value, not only the
    // adapter's.
    const std::string before = test::DumpTree(system_.Root());
    image_.InjectNetSetupFault("NetSetupCommit", 0x80004005);
    GUID result{};
    EXPECT_EQ(1, Create(result));
    EXPECT_THAT(Narrow(Dll().TakeLastError()), HasSubstr("Failed to commit NetSetupApi subsystem."));
    EXPECT_EQ(before, test::DumpTree(system_.Root()));
}

// With external TRUE the library creates no transaction of its own. The journal under
// NetSetupInitialize holds one refused NtCreateRegistryTransaction, and the writes still land in
// the hive.
TEST_F(HvNicExports, CallersTransactionIsUsedAsItIs)
{
    ASSERT_EQ(0, Dll().SetLevel(1));
    GUID result{};
    ASSERT_EQ(0, Create(result, TRUE)) << Narrow(Dll().TakeLastError());
    const auto lines = Lines();
    EXPECT_EQ(0u, CountContaining(lines, "Creating registry transaction"));
    EXPECT_EQ(1u, CountContaining(lines, "> IsExternalTransaction=true"));
    const auto initialized = JournalOf("NetSetupInitialize");
    EXPECT_EQ(1u, CountContaining(initialized, "NtCreateRegistryTransaction refused"));
    EXPECT_EQ(Braced(result), Text(Raw(system_.Root(), kClassKey + L"\\0001", L"NetCfgInstanceId")));
}

// Null names become an empty REG_SZ: two bytes, the terminating NUL alone.
TEST_F(HvNicExports, NullNamesAreEmpty)
{
    GUID result{};
    ASSERT_EQ(0, Create(result, FALSE, nullptr, nullptr)) << Narrow(Dll().TakeLastError());
    const auto name = Raw(system_.Root(), kEnumKey, L"FriendlyName");
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_SZ, test::bytes_t{0, 0}}), name);
}

// Two threads create at once on the same hives. Both succeed with one GUID, and start and commit
// log lines in the order S, C, S, C show the runs did not overlap.
TEST_F(HvNicExports, ConcurrentCallsRunOneAfterTheOther)
{
    GUID results[2] = {};
    int statuses[2] = {-1, -1};
    std::thread second([&] { statuses[1] = Create(results[1]); });
    statuses[0] = Create(results[0]);
    second.join();
    EXPECT_EQ(0, statuses[0]);
    EXPECT_EQ(0, statuses[1]);
    EXPECT_EQ(Braced(results[0]), Braced(results[1]));
    // Start and commit lines alternate: no run began before the other ended.
    std::vector<char> order;
    for (const std::string& line : Lines()) {
        if (line.find("[PlatformConverter] Creating Hyper-V") != std::string::npos)
            order.push_back('S');
        if (line.find("[PlatformConverter] Comitting Hyper-V") != std::string::npos)
            order.push_back('C');
    }
    EXPECT_EQ((std::vector<char>{'S', 'C', 'S', 'C'}), order);
}

// Each case builds a SYSTEM hive with the listed class instances and expects the first unused
// four-digit name counting from 0000. For example, with 0000, 0001 and 0005 present the run takes
// 0002; with none present it takes 0000.
TEST_F(HvNicExports, NewInstancesTakeTheFirstGapFromTheStart)
{
    const std::vector<std::pair<std::vector<std::wstring>, std::wstring>> cases = {
        {{}, L"0000"},
        {{L"0001", L"0002"}, L"0000"},
        {{L"0000", L"0001", L"0005"}, L"0002"},
        {{L"0000", L"0001", L"0002"}, L"0003"},
    };
    for (const auto& c : cases) {
        // The hive fixture lives only for one loop pass, so each case starts from its own tree.
        test::hive_fixture_t system([&](test::scratch_key_t& key) { test::BuildSystemHive(key, c.first); });
        GUID id{};
        ASSERT_EQ(0, Dll().CreateHvNic(&kSession, image_.Root().c_str(), FALSE, drivers_.Root(), system.Root(), &kVmBus,
                                       L"A", L"N", &id))
            << Narrow(Dll().TakeLastError());
        EXPECT_EQ(L"{4d36e972-e325-11ce-bfc1-08002be10318}\\" + c.second, Text(Raw(system.Root(), kEnumKey, L"Driver")))
            << Narrow(c.second);
        EXPECT_EQ(Braced(id), Text(Raw(system.Root(), kClassKey + L"\\" + c.second, L"NetCfgInstanceId")));
    }
}

TEST_F(HvNicExports, InstanceIdsMatchWithoutRegardToCaseButNeedAGuid)
{
    CreateOk();
    const std::wstring instance = kClassKey + L"\\0001";
    HKEY key = system_.Open(instance);
    // A ComponentId that differs only in case still matches, so the rerun adds no instance 0003.
    const std::wstring upper = L"vmbus\\{F8615163-DF3E-46C5-913F-F2D2F965ED0E}";
    ::RegSetValueExW(key, L"ComponentId", 0, REG_SZ, reinterpret_cast<const BYTE*>(upper.c_str()),
                     static_cast<DWORD>((upper.size() + 1) * 2));
    ::RegCloseKey(key);
    CreateOk();
    EXPECT_FALSE(KeyExists(system_.Root(), kClassKey + L"\\0003"));

    key = system_.Open(instance);
    ::RegDeleteValueW(key, L"NetCfgInstanceId");
    ::RegCloseKey(key);
    // Once NetCfgInstanceId is gone the instance no longer matches, so this run creates 0003 and
    // the Enum key's Driver value names it.
    CreateOk();
    // The instance without a GUID no longer counts as the adapter's.
    EXPECT_TRUE(KeyExists(system_.Root(), kClassKey + L"\\0003"));
    EXPECT_EQ(L"{4d36e972-e325-11ce-bfc1-08002be10318}\\0003", Text(Raw(system_.Root(), kEnumKey, L"Driver")));
}

// Without the class key the run fails before any change: the tree dump is unchanged and the double
// journals no commit.
TEST_F(HvNicExports, AMissingClassKeyFailsWithoutChanges)
{
    ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(system_.Root(), kClassKey.c_str()));
    const std::string before = test::DumpTree(system_.Root());
    GUID result{};
    EXPECT_EQ(1, Create(result));
    EXPECT_FALSE(Dll().TakeLastError().empty());
    EXPECT_EQ(before, test::DumpTree(system_.Root()));
    EXPECT_EQ(0u, CountContaining(image_.NetSetupJournal(), "NetSetupCommit"));
}

// A run that writes over values of keys that were there before it, and then
// fails at the network setup commit, leaves every one of them as it was.
enum class before_t {
    // An earlier run's adapter whose network configuration the image lost:
    // the class instance gets new time stamps.
    lost_configuration,
    // An earlier run's device key without its driver, one device property
    // already there: the device is written again over it.
    device_without_driver,
};

// One HvNicFailedRerun parameter: name gives the instance suffix, before picks the setup, and
// rewrite is a log substring that must occur exactly once.
struct rerun_case_t {
    const char* name;
    before_t before;
    // A trace of one of the values written over.
    const char* rewrite;
};

// The same property key CreatesTheAdapterInTheImage reads.
const std::wstring kStrongNameKey = kEnumKey + L"\\Properties\\{83da6326-97a6-4088-9453-a1923f573b29}\\0003";

// Adds a rerun_case_t parameter to the create fixture; Prepare builds the state that existed
// before the failing run.
class HvNicFailedRerun : public HvNicExports, public ::testing::WithParamInterface<rerun_case_t> {
protected:
    // lost_configuration runs once and then removes that run's network configuration from the
    // double. device_without_driver plants a device key and an old strong-name value of the
    // property's type, so the run has something to write over.
    void Prepare()
    {
        if (GetParam().before == before_t::lost_configuration) {
            CreateOk();
            ASSERT_EQ(ERROR_SUCCESS,
                      ::RegDeleteTreeW(system_.Root(), L"ControlSet001\\Control\\NetworkSetupDouble\\0002"));
            return;
        }
        PlantDeviceKeyOfAnEarlierRun(image_, drivers_, system_.Root());
        const std::wstring old = L"old";
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(system_.Root(), kStrongNameKey.c_str(), L"", 0xFFFF0012, old.c_str(),
                                                   static_cast<DWORD>((old.size() + 1) * 2)));
    }
};

TEST_P(HvNicFailedRerun, LeavesTheImageAsItWas)
{
    // The dump is taken after Prepare, so it holds the state the failed run must restore. The
    // rewrite trace proves values were written over before the failure, so an unchanged tree means
    // a rollback, not an absence of writes.
    Prepare();
    ASSERT_EQ(0, Dll().SetLevel(1));
    const std::size_t before = Lines().size();
    const std::string tree = test::DumpTree(system_.Root());
    image_.InjectNetSetupFault("NetSetupCommit", 0x80004005);
    GUID result{};
    EXPECT_EQ(1, Create(result));
    EXPECT_THAT(Narrow(Dll().TakeLastError()), HasSubstr("Failed to commit NetSetupApi subsystem."));
    EXPECT_EQ(tree, test::DumpTree(system_.Root()));
    // The run did write over those values before it failed.
    EXPECT_EQ(1u, CountContaining(LinesAfter(Lines(), before), GetParam().rewrite));
}

// The third argument names each instance from its name field, for example
// Cases/HvNicFailedRerun.LeavesTheImageAsItWas/LostConfiguration.
INSTANTIATE_TEST_SUITE_P(
    Cases, HvNicFailedRerun,
    ::testing::Values(rerun_case_t{"LostConfiguration", before_t::lost_configuration,
                                   "[Registry] !Write() \"InstallTimeStamp\"=0x00000003:{"},
                      rerun_case_t{"DeviceWithoutDriver", before_t::device_without_driver,
                                   "[Registry] !CreateSubKey() [{83da6326-97a6-4088-9453-a1923f573b29}\\0003]"}),
    [](const ::testing::TestParamInfo<rerun_case_t>& info) { return std::string(info.param.name); });

// Staging through the export on a DRIVERS hive of its own.
class HvNicStageExport : public ::testing::Test {
protected:
    // Unlike HvNicExports this fixture has no StageUnlocked and no network setup double, so the
    // driver is staged only through the export.
    HvNicStageExport() : drivers_([](test::scratch_key_t& key) { test::BuildNetDriverDatabase(key); })
    {
        image_.WriteInf(test::NetworkInfText());
        Dll().Connect(&logger_);
    }
    ~HvNicStageExport() override
    {
        Dll().Initialize(L"", L"");
        Dll().SetLevel(0);
        Dll().TakeLastError();
    }

    int Stage(BOOL& staged)
    {
        return Dll().StageHvNic(&kSession, image_.Root().c_str(), FALSE, drivers_.Root(), &staged);
    }

    test::fake_library_logger_t logger_;
    test::offline_image_t image_;
    test::hive_fixture_t drivers_;
};

TEST_F(HvNicStageExport, StagesOnceThenFindsTheDriverStaged)
{
    // staged starts at 7 so the test sees the export write TRUE, then FALSE on the second call.
    // Level 1 is set only after the first call.
    BOOL staged = 7;
    ASSERT_EQ(0, Stage(staged)) << Narrow(Dll().TakeLastError());
    EXPECT_EQ(TRUE, staged);
    ASSERT_EQ(0, Dll().SetLevel(1));
    ASSERT_EQ(0, Stage(staged)) << Narrow(Dll().TakeLastError());
    EXPECT_EQ(FALSE, staged);
    const auto lines = logger_.Records();
    EXPECT_EQ(1u, CountContaining(lines,
                                  "[Task] Windows Driver Store was already staged "
                                  "(\"VMBUS\\{f8615163-df3e-46c5-913f-f2d2f965ed0e}\" deviceid):"));
    EXPECT_EQ(1u, CountContaining(lines,
                                  "[Registry] Creating registry transaction "
                                  "(\"HyperV_Stage_{12345678-1234-1234-1234-123456789abc}\" name)"));
    EXPECT_EQ(1u, CountContaining(lines, "> IsStaged=false"));
}

// With the caller's transaction no transaction is created, and the Driver key appears directly in
// the driver hive.
TEST_F(HvNicStageExport, CallersTransactionStagesThroughItsKey)
{
    ASSERT_EQ(0, Dll().SetLevel(1));
    BOOL staged = FALSE;
    ASSERT_EQ(0, Dll().StageHvNic(&kSession, image_.Root().c_str(), TRUE, drivers_.Root(), &staged))
        << Narrow(Dll().TakeLastError());
    EXPECT_EQ(TRUE, staged);
    const auto lines = logger_.Records();
    EXPECT_EQ(0u, CountContaining(lines, "Creating registry transaction"));
    EXPECT_EQ(1u, CountContaining(lines, "> IsExternalTransaction=true"));
    EXPECT_EQ(1u, CountContaining(lines,
                                  "[Task] \"VMBUS\\{f8615163-df3e-46c5-913f-f2d2f965ed0e}\" device is not "
                                  "staged in Windows Driver Store"));
    EXPECT_TRUE(KeyExists(drivers_.Root(), std::wstring(test::kNetConfigurationKey) + L"\\Driver"));
}

// A second AddService line inserted before netvsc's makes the INF name two services. Staging then
// fails with that count, leaves staged at its sentinel 7 and leaves the driver tree unchanged.
TEST_F(HvNicStageExport, AFailedStagingLeavesTheDriverStoreAsItWas)
{
    std::string text = test::NetworkInfText();
    const std::string service = "AddService = netvsc, 2, VmBusNic.Service\n";
    text.insert(text.find(service), "AddService = other, 0, VmBusNic.Service\n");
    image_.WriteInf(text);
    const std::string before = test::DumpTree(drivers_.Root());
    BOOL staged = 7;
    EXPECT_EQ(1, Stage(staged));
    EXPECT_EQ(L"Unexpected count of NET driver services: received 2.", Dll().TakeLastError());
    EXPECT_EQ(7, staged);
    EXPECT_EQ(before, test::DumpTree(drivers_.Root()));
}

// One image: staged through the export, then two creations. A handle to the
// configuration's Properties key taken before the staging gives the key back
// to the Wine user, who is not SYSTEM.
TEST(HvNicEndToEnd, StageCreateCreateGivesOneAdapter)
{
    test::fake_library_logger_t logger;
    Dll().Connect(&logger);
    test::offline_image_t image;
    image.WriteInf(test::NetworkInfText());
    image.InstallNetSetupDouble();
    test::hive_fixture_t drivers([](test::scratch_key_t& key) { test::BuildNetDriverDatabase(key); });
    test::hive_fixture_t system([](test::scratch_key_t& key) { test::BuildSystemHive(key); });
    HKEY properties = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExW(drivers.Root(), (std::wstring(test::kNetConfigurationKey) + L"\\Properties").c_str(), 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &properties, nullptr));
    BOOL staged = FALSE;
    const int stageStatus = Dll().StageHvNic(&kSession, image.Root().c_str(), FALSE, drivers.Root(), &staged);
    // Unlock and close run before the stage status is asserted, so the held handle is released
    // even when staging failed.
    test::Unlock(properties);
    ::RegCloseKey(properties);
    ASSERT_EQ(0, stageStatus) << Narrow(Dll().TakeLastError());
    EXPECT_EQ(TRUE, staged);

    GUID ids[2] = {};
    for (GUID& id : ids)
        ASSERT_EQ(0, Dll().CreateHvNic(&kSession, image.Root().c_str(), FALSE, drivers.Root(), system.Root(), &kVmBus,
                                       L"Adapter", L"Network", &id))
            << Narrow(Dll().TakeLastError());
    // Two creations on one image give one GUID, instance 0001 only, and a single
    // NetSetupCreateObject in the journal.
    EXPECT_EQ(Braced(ids[0]), Braced(ids[1]));
    EXPECT_TRUE(KeyExists(system.Root(), kClassKey + L"\\0001"));
    EXPECT_FALSE(KeyExists(system.Root(), kClassKey + L"\\0003"));
    EXPECT_EQ(1u, CountContaining(image.NetSetupJournal(), "NetSetupCreateObject"));
    // This test has no fixture destructor, so it resets the library's initialization itself.
    Dll().Initialize(L"", L"");
}

}  // namespace
