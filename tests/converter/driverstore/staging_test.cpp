// Staging the inbox network driver from an image folder into a DRIVERS hive.

#include "converter/driverstore/driver_database.h"
#include "converter/driverstore/inbox_net_driver.h"

#include "framework/win/reg_key.h"
#include "support/exception_checks.h"
#include "support/hive_fixture.h"
#include "support/library_log_level.h"
#include "support/offline_image.h"
#include "support/tree_dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

using namespace Windows::DriverStore;
using ::testing::HasSubstr;

namespace {

// Package key of the network driver inside the hive.
const std::wstring kPackageKey = std::wstring(L"DriverDatabase\\DriverPackages\\") + test::kNetPackageName;
const std::wstring kConfiguration = kPackageKey + L"\\Configurations\\VmBusNic.ndi";

// Each test gets a fresh offline image folder and a DRIVERS hive built by BuildNetDriverDatabase.
// image_ is declared before hive_, so it is constructed first.
class Staging : public ::testing::Test {
protected:
    // The active package name defaults to the real one; a subclass passes a traversing name.
    explicit Staging(const std::wstring& active = test::kNetPackageName)
        : hive_([&](test::scratch_key_t& key) { test::BuildNetDriverDatabase(key, active); })
    {
    }

    // Static, so tests can build a store over hives other than hive_.
    static driver_store_t StoreOf(const test::hive_fixture_t& hive)
    {
        return CDriverStoreRepository::Create(
            boost::shared_ptr<win::win_reg_key_t>(new win::win_reg_key_t(hive.Open(L""))));
    }
    driver_store_t Store() const { return StoreOf(hive_); }

    void Stage() { StageInboxNetDriver(Store(), image_.Root(), test::kVmBusNetDeviceId); }

    // The first query only fetches the type and size, and the second reads the data into a buffer
    // of that size.
    std::pair<DWORD, test::bytes_t> Raw(const std::wstring& path, const std::wstring& name) const
    {
        HKEY key = hive_.Open(path, KEY_READ);
        DWORD type = 0, size = 0;
        ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
        test::bytes_t bytes(size);
        ::RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size);
        ::RegCloseKey(key);
        return {type, bytes};
    }

    std::string Failure()
    {
        // The text of whatever exc_base_t staging throws.
        return test::ThrownBy<exc::exc_base_t>([&] { Stage(); }).what();
    }

    test::offline_image_t image_;
    test::hive_fixture_t hive_;
};

TEST_F(Staging, WritesDescriptorsConfigurationPropertiesAndStrings)
{
    image_.WriteInf(test::NetworkInfText());
    EXPECT_FALSE(IsInboxNetDriverStaged(Store(), test::kVmBusNetDeviceId));
    Stage();

    // Each string length includes the terminating null, so REG_SZ data holds the terminator:
    // "netvsc" is 6 characters plus 1.
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_DWORD, test::NumberBytes<DWORD>(0xf7f)}),
              Raw(kConfiguration, L"ConfigScope"));
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_DWORD, test::NumberBytes<DWORD>(0)}),
              Raw(kConfiguration, L"ConfigFlags"));
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_SZ, test::WideBytes(std::wstring(L"netvsc", 7))}),
              Raw(kConfiguration, L"Service"));
    const std::wstring driver = kConfiguration + L"\\Driver";
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{0x20001, test::WideBytes(std::wstring(L"1514", 5))}),
              Raw(driver, L"*JumboPacket"));
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_SZ, test::WideBytes(std::wstring(L"15", 3))}),
              Raw(driver, L"BusType"));
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_SZ, test::WideBytes(std::wstring(L"ndis5", 6))}),
              Raw(driver + L"\\Ndi\\Interfaces", L"UpperRange"));
    EXPECT_EQ(REG_NONE, Raw(driver, L"Alone").first);
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{REG_DWORD, test::NumberBytes<DWORD>(1)}),
              Raw(kConfiguration + L"\\Device", L"DedicatedProcessor"));

    // Locked to SYSTEM, yet its children open by their full path.
    HKEY locked = nullptr;
    // Opening Properties itself is refused, while a child reached by its full path (below) is
    // readable.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              ::RegOpenKeyExW(hive_.Root(), (kConfiguration + L"\\Properties").c_str(), 0, KEY_READ, &locked));
    const std::wstring properties = kConfiguration + L"\\Properties\\{a45c254e-df1c-4efd-8020-67d146a850e0}";
    EXPECT_EQ((std::pair<DWORD, test::bytes_t>{0xFFFF0007, test::bytes_t{0x00, 0x01, 0x00, 0x00}}),
              Raw(properties + L"\\001D", L""));
    EXPECT_EQ(0xFFFF0013, Raw(properties + L"\\0019", L"").first);

    const std::wstring descriptor = kPackageKey + L"\\Descriptors\\" + test::kVmBusNetDeviceId;
    // Manufacturer is stored unexpanded, and its expansion lives under Strings.
    EXPECT_EQ(test::WideBytes(std::wstring(L"%Msft%", 7)), Raw(descriptor, L"Manufacturer").second);
    EXPECT_EQ(test::WideBytes(std::wstring(L"Microsoft", 10)), Raw(kPackageKey + L"\\Strings", L"Msft").second);
    EXPECT_EQ(test::WideBytes(std::wstring(L"Microsoft Hyper-V Network Adapter", 34)),
              Raw(kPackageKey + L"\\Strings", L"VmBusNic.DeviceDesc").second);
    EXPECT_TRUE(IsInboxNetDriverStaged(Store(), test::kVmBusNetDeviceId));
}

TEST_F(Staging, RefusesTwoServices)
{
    std::string text = test::NetworkInfText();
    const std::string service = "AddService = netvsc, 2, VmBusNic.Service\n";
    // Places a second AddService line before the existing one, so the INF declares two services.
    text.insert(text.find(service), "AddService = other, 0, VmBusNic.Service\n");
    image_.WriteInf(text);
    EXPECT_EQ("Unexpected count of NET driver services: received 2.", Failure());
}

TEST_F(Staging, Utf8InfStagesAtEveryLevel)
{
    // UTF-8 INF with a byte order mark.
    image_.WriteInf(test::NetworkInfText(), test::text_encoding_t::utf8_bom);
    // Each level on a hive of its own: staging locks a key the Wine user
    // cannot open again.
    for (std::int32_t level : {0, 1, 2}) {
        // Each level needs its own hive, since staging locks keys that cannot be reopened.
        test::hive_fixture_t hive([](test::scratch_key_t& key) { test::BuildNetDriverDatabase(key); });
        test::library_log_level_t scope(level);
        StageInboxNetDriver(StoreOf(hive), image_.Root(), test::kVmBusNetDeviceId);
        const auto lines = scope.Texts();
        const bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Unable to handle UTF-8 encoding.") != std::string::npos;
        });
        // The UTF-8 warning appears only when the level is above 0.
        EXPECT_EQ(level > 0, warned) << level;
    }
}

TEST_F(Staging, Utf16DumpEndsWithTheLastLineItself)
{
    // UTF-16 INF whose last line has no line break after it.
    image_.WriteInf(test::NetworkInfText() + "; last line", test::text_encoding_t::utf16_bom);
    test::library_log_level_t scope(1);
    Stage();
    const auto lines = scope.Texts();
    // Searches from the end for the dumped last line, then checks that it holds no null character
    // and ends with the line's exact text.
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
        return line.find("] ; last line") != std::string::npos;
    });
    ASSERT_NE(lines.rend(), last);
    EXPECT_EQ(std::string::npos, last->find('\0'));
    EXPECT_EQ("; last line", last->substr(last->size() - 11));
}

class TraversingStaging : public Staging {
protected:
    // "..\\x" as the active package name points outside the repository.
    TraversingStaging() : Staging(L"..\\x") {}
};

TEST_F(TraversingStaging, RefusesAPackageNameThatLeavesTheRepository)
{
    // Where the joined path would lead.
    const std::wstring target = image_.SystemFolder() + L"\\DriverStore\\x";
    // Creates the folder and INF the joined path would reach, so the refusal comes from the name
    // check rather than a missing file.
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    std::ofstream((target + L"\\" + test::kNetInfName).c_str()) << test::NetworkInfText();
    EXPECT_THAT(Failure(), HasSubstr("Invalid driver store name '..\\x'"));
}

TEST_F(Staging, PackageVersion)
{
    const auto info = ReadPackageInfo(Store(), test::kNetPackageName);
    EXPECT_EQ(L"10.0.19041.1", info->DriverVersion);
    EXPECT_EQ(L"wnetvsc.inf", info->InfFileName);
    HKEY key = hive_.Open(kPackageKey);
    // A 47-byte Version value; the error reports that size as 0x0000002f.
    const test::bytes_t shorter(47, 0);
    ::RegSetValueExW(key, L"Version", 0, REG_BINARY, shorter.data(), 47);
    ::RegCloseKey(key);
    EXPECT_STREQ("Invalid Windows Registry value Version size 0x0000002f.",
                 test::ThrownBy<exc::runtime_exc_t>([&] { ReadPackageInfo(Store(), test::kNetPackageName); }).what());
}

}  // namespace
