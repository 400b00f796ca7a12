// The staged driver of the synthetic adapter as the create run reads it.

#include "converter/hyperv/driver_store_info.h"

#include "framework/exc/exc_base.h"
#include "framework/win/reg_key.h"
#include "staged_image.h"
#include "support/exception_checks.h"
#include "support/library_log_level.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Windows::HyperV;
using ::testing::Contains;
using ::testing::Not;

namespace {

// Checks how SearchDriverStoreInfo reads a staged network driver package out of a scratch driver
// database. Each case builds the database in a hive fixture, writes the network INF into an
// offline image and stages it, then searches by the fixture's device id. Edit and
// SetConfigurations change the staged keys after the constructor has staged them, so a case makes
// its edits before it searches. Failure returns the message of the exception a search must throw,
// so cases compare message texts exactly. Library log-level scopes capture the log to show what
// each level dumps.
const std::wstring kInfFiles = L"DriverDatabase\\DriverInfFiles\\wnetvsc.inf";

class DriverStoreInfo : public ::testing::Test {
protected:
    // The hive is built in the member initializer, then the INF text goes into the image and only
    // then is staged, so every case starts from a package that is already staged.
    DriverStoreInfo() : drivers_([](test::scratch_key_t& key) { test::BuildNetDriverDatabase(key); })
    {
        image_.WriteInf(test::NetworkInfText());
        test::StageUnlocked(drivers_, image_);
    }

    // Each call opens the fixture root read-only, wraps the handle in a new reg key object held by
    // key_t and builds a fresh repository, so edits made after construction are seen.
    std::shared_ptr<CHvNicDriverStoreInfo> Search() const
    {
        const Windows::Registry::key_t root(new win::win_reg_key_t(drivers_.Open(L"", KEY_READ)));
        return SearchDriverStoreInfo(Windows::DriverStore::CDriverStoreRepository::Create(root),
                                     test::kVmBusNetDeviceId);
    }

    // The raw handle goes to the callback and is closed afterwards; a failed ASSERT inside the
    // callback only returns from the lambda, so the close still runs.
    void Edit(const std::wstring& path, const std::function<void(HKEY)>& edit) const
    {
        HKEY key = drivers_.Open(path);
        edit(key);
        ::RegCloseKey(key);
    }

    // The bytes written are exactly the string's characters, so callers must embed the NULs
    // themselves: 25 characters become 50 bytes.
    void SetConfigurations(const std::wstring& multiString) const
    {
        Edit(kInfFiles, [&](HKEY key) {
            ::RegSetValueExW(key, L"Configurations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multiString.data()),
                             static_cast<DWORD>(multiString.size() * sizeof(wchar_t)));
        });
    }

    // Returns what() as a std::string so cases compare the full message.
    std::string Failure() const
    {
        return test::ThrownBy<exc::exc_base_t>([&] { Search(); }).what();
    }

    test::offline_image_t image_;
    test::hive_fixture_t drivers_;
};

TEST_F(DriverStoreInfo, ReadsPackageConfigurationPropertiesAndStrings)
{
    const auto info = Search();
    EXPECT_EQ(L"wnetvsc.inf", info->PackageInfo->InfFileName);
    EXPECT_EQ(L"10.0.19041.1", info->PackageInfo->DriverVersion);
    EXPECT_EQ(L"VmBusNic.ndi", info->DescriptionInfo->Configuration);
    EXPECT_EQ(L"%VmBusNic.DeviceDesc%", info->DescriptionInfo->Description);
    EXPECT_EQ(0u, info->DeviceInfo->ConfigFlags);
    EXPECT_EQ(1u, info->DeviceInfo->DedicatedProcessor);
    EXPECT_EQ(L"netvsc", info->DeviceInfo->NtServiceName);
    EXPECT_EQ(6u, info->DriverInfo->InterfaceType);
    EXPECT_EQ(0u, info->DriverInfo->MediaType);
    EXPECT_EQ(14u, info->DriverInfo->PhysicalMediaType);
    EXPECT_EQ(0x84u, info->DriverInfo->Characteristics);
    // The Driver key holds BusType 15; the adapter's stays 0.
    EXPECT_EQ(0u, info->DriverInfo->BusType);
    EXPECT_EQ(L"ethernet", info->DriverInfo->LowerRange);
    EXPECT_EQ(L"ndis5", info->DriverInfo->UpperRange);
    EXPECT_EQ(std::wstring(test::kNetConfigurationKey) + L"\\Driver", info->DriverSubKey);
    EXPECT_EQ(0x100u, info->PropertiesInfo->DeviceCharacteristics);
    // DeviceSecurity is optional in the result, so it is checked for presence before it is
    // dereferenced; only a lower bound on its size is checked.
    ASSERT_TRUE(info->PropertiesInfo->DeviceSecurity);
    EXPECT_GE(info->PropertiesInfo->DeviceSecurity->size(), 40u);
    // Lookups take the whole %-wrapped token as the package stores it.
    EXPECT_EQ(L"Microsoft Hyper-V Network Adapter", info->GetStringResource(L"%VmBusNic.DeviceDesc%"));
    EXPECT_EQ(L"Microsoft", info->GetStringResource(L"%Msft%"));
}

// Lookup is case-sensitive and needs the percent signs: %msft% and a bare Msft both throw, even
// though %Msft% resolves.
TEST_F(DriverStoreInfo, StringResourcesMatchOnlyTheStoredCase)
{
    const auto info = Search();
    EXPECT_EQ("Cannot find Windows Driver Store string resource %msft%.",
              std::string(test::ThrownBy<exc::exc_base_t>([&] { info->GetStringResource(L"%msft%"); }).what()));
    EXPECT_THROW(info->GetStringResource(L"Msft"), exc::exc_base_t);
}

TEST_F(DriverStoreInfo, PackageWithoutStringsHasNoResources)
{
    // Deleting the package's Strings subtree leaves an empty resource map instead of failing the
    // search; lookups then throw.
    Edit(L"DriverDatabase\\DriverPackages\\wnetvsc.inf_amd64_5f2a7d4c1b3e9a60",
         [](HKEY key) { ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(key, L"Strings")); });
    const auto info = Search();
    EXPECT_TRUE(info->StringResources->empty());
    EXPECT_THROW(info->GetStringResource(L"%Msft%"), exc::exc_base_t);
}

// Two names and an empty list give the same message, so the search accepts exactly one
// configuration name.
TEST_F(DriverStoreInfo, RefusesAnyConfigurationCountButOne)
{
    const std::string expected =
        "Unexpected configuration names for VMBUS\\{f8615163-df3e-46c5-913f-f2d2f965ed0e} devices.";
    SetConfigurations(std::wstring(L"VmBusNic.ndi\0Other.ndi\0\0", 25));
    EXPECT_EQ(expected, Failure());
    // Two NULs form an empty multi-string.
    SetConfigurations(std::wstring(L"\0", 2));
    EXPECT_EQ(expected, Failure());
}

TEST_F(DriverStoreInfo, MissingValuesFailTheSearch)
{
    Edit(std::wstring(test::kNetConfigurationKey) + L"\\Device",
         [](HKEY key) { ::RegDeleteValueW(key, L"DedicatedProcessor"); });
    EXPECT_EQ("Cannot find 32-bit integer value 'DedicatedProcessor' in the Windows registry.", Failure());
    Edit(test::kNetConfigurationKey, [](HKEY key) { ::RegDeleteValueW(key, L"Service"); });
    EXPECT_THROW(Search(), exc::exc_base_t);
}

// Level 0 logs the search task but no value dumps and no Loaded lines; level 1 adds values,
// registry opens and string resources. The inner block ends the level-0 scope before the level-1
// scope begins, so the two never overlap.
TEST_F(DriverStoreInfo, DumpsOnlyFromLevelOne)
{
    {
        test::library_log_level_t scope(0);
        Search();
        const auto texts = scope.Texts();
        EXPECT_THAT(texts, Contains("[Task] Searching for Windows Driver Store information "
                                    "(\"VMBUS\\{f8615163-df3e-46c5-913f-f2d2f965ed0e}\" deviceid)"));
        EXPECT_THAT(texts, Not(Contains("> BusType=0x00000000")));
        EXPECT_THAT(texts, Not(Contains(::testing::StartsWith("[Task] Loaded"))));
    }
    test::library_log_level_t scope(1);
    Search();
    const auto texts = scope.Texts();
    EXPECT_THAT(texts, Contains("> DriverFileTime={21-06-2006 00:00:00.000}"));
    EXPECT_THAT(texts, Contains("> DeviceClass={4d36e972-e325-11ce-bfc1-08002be10318}"));
    EXPECT_THAT(texts, Contains("> BusType=0x00000000"));
    EXPECT_THAT(texts, Contains("> PhysicalMediaType=0x0000000e"));
    EXPECT_THAT(texts, Contains("> NtServiceName=\"netvsc\""));
    EXPECT_THAT(texts, Contains("> \"%Msft%\"=\"Microsoft\""));
    EXPECT_THAT(texts, Contains("[Registry] !OpenSubKey() [Ndi\\Interfaces],0x00020019"));
    EXPECT_THAT(texts, Contains("> DeviceCharacteristics=0x00000100"));
    EXPECT_THAT(texts, Not(Contains("> DeviceSecurity={}")));
}

}  // namespace
