#include "registry/collections.h"

#include "framework/strings/conversion.h"
#include "framework/strings/uuid_text.h"
#include "model_test_support.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/network_registry_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <functional>
#include <string>
#include <vector>

namespace {

using test::NetworkRegistryFixture;

using test::kGuidA;
using test::kGuidB;
using test::kGuidC;

GUID ToGuid(const std::wstring& text)
{
    GUID id;
    strings::UuidFromString(text, id);
    return id;
}

std::wstring Lower(const std::wstring& text)
{
    std::wstring lower = text;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    return lower;
}

// The keys of a GUID map as texts, in the map's order.
template <typename T>
std::vector<std::wstring> KeysOf(const registry::guid_map_t<T>& map)
{
    std::vector<std::wstring> keys;
    for (const auto& entry : map)
        keys.push_back(strings::UuidToWString(entry.first));
    return keys;
}

// ---- enumerations -----------------------------------------------------------------

// What Windows leaves beside the adapters, and what the filters must pass
// over: the "Descriptions" and "Properties" keys, a GUID that is not of
// version 4, a connection without its "Connection" key, a class entry with
// the id in upper case and a "{guid}.old" copy.
class StrayKeysTest : public ::testing::Test {
protected:
    static constexpr wchar_t kNotVersion4[] = L"{00000004-0000-0000-0000-4e6574446576}";

    StrayKeysTest()
        : fixture_({test::PciAdapter(kGuidA, L"Ethernet0", L"0000", 1),
                    test::PciAdapter(kNotVersion4, L"NetDev", L"0001", 2),
                    test::PciAdapter(kGuidB, L"Ethernet1", L"0002", 3),
                    test::PciAdapter(kGuidC, L"Ethernet2", L"0003", 4)})
    {
        fixture_.DeleteKey(NetworkRegistryFixture::ConnectionPath(kGuidB));
        fixture_.SetString(NetworkRegistryFixture::ClassEntryPath(L"0003"), L"NetCfgInstanceId",
                           L"{C1D2E3F4-A5B6-4C7D-AE8F-9A0B1C2D3E4F}");
        fixture_.SetString(NetworkRegistryFixture::ConnectionPath(Old()), L"Name", L"Ethernet0 (old)");
        fixture_.SetMultiString(NetworkRegistryFixture::TcpipAdapterPath(Old()), L"IpConfig", {L"x"});
        fixture_.SetString(NetworkRegistryFixture::ClassPath() + L"\\Properties", L"NetCfgInstanceId", kGuidB);
    }

    static std::wstring Old() { return std::wstring(kGuidA) + L".old"; }

    // Every listing here logs the leftover copy; with a receiver in place in
    // each test, no line waits in the log's buffer for a later test.
    test::LogCapture capture_;
    NetworkRegistryFixture fixture_;
    boost::shared_ptr<registry::IRegistryKey> root_ = test::ModelRoot(fixture_);
};

constexpr wchar_t StrayKeysTest::kNotVersion4[];

TEST_F(StrayKeysTest, TheFixtureHoldsTheStrayKeys)
{
    EXPECT_TRUE(fixture_.HasKey(NetworkRegistryFixture::NetworkPath() + L"\\Descriptions"));
    EXPECT_TRUE(fixture_.HasKey(NetworkRegistryFixture::ClassPath() + L"\\Properties"));
    EXPECT_TRUE(fixture_.HasKey(NetworkRegistryFixture::ConnectionPath(Old())));
    EXPECT_TRUE(fixture_.HasKey(NetworkRegistryFixture::ConnectionPath(kNotVersion4)));
    EXPECT_FALSE(fixture_.HasKey(NetworkRegistryFixture::ConnectionPath(kGuidB)));
    EXPECT_TRUE(fixture_.HasKey(NetworkRegistryFixture::NetworkPath() + L"\\" + kGuidB));
}

TEST_F(StrayKeysTest, ConnectionsAreTheVersion4GuidsWithAConnectionKey)
{
    const auto connections = registry::CRegistryNetworkConnections(root_).GetAll();
    EXPECT_EQ((std::vector<std::wstring>{kGuidA, kGuidC}), KeysOf(connections));
    EXPECT_EQ(L"Ethernet0", connections.at(ToGuid(kGuidA))->Name.Get());
    EXPECT_EQ(L"Ethernet2", connections.at(ToGuid(kGuidC))->Name.Get());
}

TEST_F(StrayKeysTest, TcpipAdaptersAreTheVersion4Guids)
{
    const auto adapters = registry::CRegistryTcpipAdapters::Create(root_)->GetAll();
    EXPECT_EQ((std::vector<std::wstring>{kGuidA, kGuidB, kGuidC}), KeysOf(adapters));
    EXPECT_EQ(std::vector<std::wstring>{std::wstring(L"Tcpip\\Parameters\\Interfaces\\") + kGuidA},
              adapters.at(ToGuid(kGuidA))->IpConfig.Get());
}

TEST_F(StrayKeysTest, ALeftoverCopyIsSkippedAndLoggedAsDetail)
{
    capture_.Clear();
    registry::CRegistryNetworkConnections(root_).GetAll();
    registry::CRegistryTcpipAdapters::Create(root_)->GetAll();
    // The model spells the class GUID in lower case.
    const std::string network = "Control\\Network\\{4d36e972-e325-11ce-bfc1-08002be10318}";
    const std::string adapters = strings::WideToUtf8(NetworkRegistryFixture::TcpipAdaptersPath());
    const std::string old = strings::WideToUtf8(Old());
    EXPECT_THAT(capture_.Lines(), ::testing::ElementsAre("         | Skipping registry key \"" + network + "\\" + old +
                                                             "\": its name is not a GUID.",
                                                         "         | Skipping registry key \"" + adapters + "\\" + old +
                                                             "\": its name is not a GUID."));
}

TEST_F(StrayKeysTest, ClassLookupConsidersNumberedEntriesWithoutRegardToCase)
{
    registry::CRegistryClasses classes(root_);
    const auto upper = classes.FindByNetCfgInstanceId(ToGuid(kGuidC));
    ASSERT_TRUE(upper);
    EXPECT_EQ(L"{C1D2E3F4-A5B6-4C7D-AE8F-9A0B1C2D3E4F}", upper->NetCfgInstanceId.Get());
    EXPECT_EQ(L"pci\\ven_8086&dev_100f", upper->ComponentId.Get());

    const auto b = classes.FindByNetCfgInstanceId(ToGuid(kGuidB));
    ASSERT_TRUE(b);
    EXPECT_EQ(kGuidB, b->NetCfgInstanceId.Get());
    EXPECT_EQ(test::PciAdapter(kGuidB, L"", L"", 3).pnpInstanceId, b->DeviceInstanceId.Get());

    // Only "Properties" names this one.
    fixture_.DeleteKey(NetworkRegistryFixture::ClassEntryPath(L"0002"));
    EXPECT_FALSE(classes.FindByNetCfgInstanceId(ToGuid(kGuidB)));
}

// Maps walk the GUIDs by their bytes as stored: Data1 to Data3 little-endian.
TEST(GuidMapOrder, WalksByStoredBytes)
{
    const std::vector<std::wstring> walkOrder = {
        L"{01000000-0000-4000-8000-000000000000}", L"{00000100-0000-4000-8000-000000000000}",
        L"{00000001-0000-4000-8000-000000000000}", L"{00000002-0000-4000-8000-000000000000}",
        L"{00000002-0100-4000-8000-000000000000}", L"{00000002-0001-4000-8000-000000000000}",
        L"{00000002-0001-4000-8000-000000000001}", L"{00000002-0001-4000-8100-000000000000}",
        L"{ffffffff-ffff-4fff-bfff-ffffffffffff}",
    };
    NetworkRegistryFixture fixture;
    // Added in reverse, so neither the order of creation nor that of the
    // registry's enumeration can produce the expected walk.
    for (auto it = walkOrder.rbegin(); it != walkOrder.rend(); ++it) {
        auto adapter = test::PciAdapter(*it, L"n", L"0000");
        fixture.AddAdapter(adapter);
    }
    const auto root = test::ModelRoot(fixture);
    EXPECT_EQ(walkOrder, KeysOf(registry::CRegistryNetworkConnections(root).GetAll()));
    EXPECT_EQ(walkOrder, KeysOf(registry::CRegistryTcpipAdapters::Create(root)->GetAll()));
}

TEST(RecordCollections, AMissingBaseKeyFailsTheEnumeration)
{
    struct row_t {
        std::wstring base;
        std::function<void(const boost::shared_ptr<registry::IRegistryKey>&)> enumerate;
    };
    const row_t rows[] = {
        {NetworkRegistryFixture::NetworkPath(),
         [](const auto& root) { registry::CRegistryNetworkConnections(root).GetAll(); }},
        {NetworkRegistryFixture::TcpipAdaptersPath(),
         [](const auto& root) { registry::CRegistryTcpipAdapters::Create(root)->GetAll(); }},
        {NetworkRegistryFixture::ClassPath(),
         [](const auto& root) { registry::CRegistryClasses(root).FindByNetCfgInstanceId(ToGuid(kGuidA)); }},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(strings::WideToUtf8(row.base));
        NetworkRegistryFixture fixture({test::PciAdapter(kGuidA, L"Ethernet0", L"0000")});
        const auto root = test::ModelRoot(fixture);
        EXPECT_NO_THROW(row.enumerate(root));
        fixture.DeleteKey(row.base);
        EXPECT_EQ(test::OnlyMessage("ArgumentNull: registry"), test::ArgumentFailure([&] { row.enumerate(root); }));
    }
}

TEST(RecordCollections, AnEmptyInstallationListsNothing)
{
    NetworkRegistryFixture fixture;
    const auto root = test::ModelRoot(fixture);
    EXPECT_TRUE(registry::CRegistryNetworkConnections(root).GetAll().empty());
    EXPECT_TRUE(registry::CRegistryTcpipAdapters::Create(root)->GetAll().empty());
    EXPECT_FALSE(registry::CRegistryClasses(root).FindByNetCfgInstanceId(ToGuid(kGuidA)));
}

// ---- class lookup -----------------------------------------------------------------

TEST(ClassLookup, SkipsEntriesWithoutAnIdAndTakesTheFirstOfTwins)
{
    NetworkRegistryFixture fixture({test::PciAdapter(kGuidA, L"Ethernet0", L"0003", 1)});
    fixture.SetString(NetworkRegistryFixture::ClassEntryPath(L"0001"), L"DriverDesc", L"no id");
    fixture.SetString(NetworkRegistryFixture::ClassEntryPath(L"0002"), L"DriverDesc", L"first twin");
    fixture.SetString(NetworkRegistryFixture::ClassEntryPath(L"0002"), L"NetCfgInstanceId", kGuidA);
    fixture.SetString(NetworkRegistryFixture::ClassEntryPath(L"0004"), L"DriverDesc", L"empty id");
    fixture.SetString(NetworkRegistryFixture::ClassEntryPath(L"0004"), L"NetCfgInstanceId", L"");

    registry::CRegistryClasses classes(test::ModelRoot(fixture));
    const auto found = classes.FindByNetCfgInstanceId(ToGuid(kGuidA));
    ASSERT_TRUE(found);
    EXPECT_EQ(L"first twin", found->DriverDesc.Get());
    EXPECT_FALSE(classes.FindByNetCfgInstanceId(ToGuid(kGuidB)));
}

// ---- device-interface lookup ------------------------------------------------------

TEST(DeviceInterfaceLookup, NamesTheInterfaceKeyAfterTheInstanceId)
{
    EXPECT_EQ(L"##?#X#Y#Z#{ad498944-762f-11d0-8dcb-00c04fc3358c}",
              registry::CRegistryDeviceClasses::InterfaceName(L"X\\Y\\Z"));
}

class DeviceInterfaceTest : public ::testing::Test {
protected:
    DeviceInterfaceTest() : adapter_(test::PciAdapter(kGuidA, L"Ethernet0", L"0007", 0x88)), fixture_({adapter_}) {}

    boost::shared_ptr<registry::CRegistryDeviceClass> Find(const std::wstring& pnpInstanceId,
                                                           const wchar_t* guid = kGuidA)
    {
        return registry::CRegistryDeviceClasses(test::ModelRoot(fixture_)).Find(pnpInstanceId, ToGuid(guid));
    }

    std::wstring InterfacePath() const { return NetworkRegistryFixture::DeviceInterfacePath(adapter_.pnpInstanceId); }

    const test::NetworkAdapterSpec adapter_;
    NetworkRegistryFixture fixture_;
};

TEST_F(DeviceInterfaceTest, ALinkedInterfaceOfTheDeviceFillsTheRecord)
{
    EXPECT_EQ(NetworkRegistryFixture::DeviceClassesPath() + L"\\" +
                  registry::CRegistryDeviceClasses::InterfaceName(adapter_.pnpInstanceId),
              InterfacePath());
    auto found = Find(adapter_.pnpInstanceId);
    ASSERT_TRUE(found);
    EXPECT_EQ(adapter_.pnpInstanceId, found->DeviceInstance.Get());
    EXPECT_EQ(1u, found->Linked.Get());

    // Instance ids compare without regard to case; the record keeps the
    // registry's spelling.
    fixture_.SetString(InterfacePath(), L"DeviceInstance", Lower(adapter_.pnpInstanceId));
    found = Find(adapter_.pnpInstanceId);
    ASSERT_TRUE(found);
    EXPECT_EQ(Lower(adapter_.pnpInstanceId), found->DeviceInstance.Get());

    fixture_.SetDword(NetworkRegistryFixture::DeviceInterfaceControlPath(adapter_.pnpInstanceId, kGuidA), L"Linked", 0);
    found = Find(adapter_.pnpInstanceId);
    ASSERT_TRUE(found);
    EXPECT_EQ(0u, found->Linked.Get());
    EXPECT_FALSE(found->DeviceInstance.Get().empty());
}

TEST_F(DeviceInterfaceTest, AnUnlinkedOrForeignInterfaceGivesAnEmptyRecord)
{
    const std::wstring control = NetworkRegistryFixture::DeviceInterfaceControlPath(adapter_.pnpInstanceId, kGuidA);
    const std::wstring interfacePath = InterfacePath();
    struct row_t {
        const char* what;
        std::function<void(NetworkRegistryFixture&)> change;
        const wchar_t* guid;
    };
    const row_t rows[] = {
        {"another connection", [](NetworkRegistryFixture&) {}, kGuidB},
        {"no Linked value", [&](NetworkRegistryFixture& f) { f.DeleteValue(control, L"Linked"); }, kGuidA},
        {"no Control key", [&](NetworkRegistryFixture& f) { f.DeleteKey(control); }, kGuidA},
        {"another device",
         [&](NetworkRegistryFixture& f) {
             f.SetString(interfacePath, L"DeviceInstance", L"PCI\\VEN_8086&DEV_100F\\other");
         },
         kGuidA},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh registry per row, so each row shows its own cause alone.
        NetworkRegistryFixture fixture({adapter_});
        row.change(fixture);
        const auto found =
            registry::CRegistryDeviceClasses(test::ModelRoot(fixture)).Find(adapter_.pnpInstanceId, ToGuid(row.guid));
        ASSERT_TRUE(found);
        EXPECT_EQ(L"", found->DeviceInstance.Get());
        EXPECT_EQ(0u, found->Linked.Get());
    }
}

TEST_F(DeviceInterfaceTest, NoInterfaceKeyOrNoDeviceInstanceGivesNothing)
{
    EXPECT_FALSE(Find(L"PCI\\VEN_1234&DEV_5678\\missing"));
    fixture_.SetString(InterfacePath(), L"DeviceInstance", L"");
    EXPECT_FALSE(Find(adapter_.pnpInstanceId));
    fixture_.DeleteValue(InterfacePath(), L"DeviceInstance");
    EXPECT_FALSE(Find(adapter_.pnpInstanceId));
}

TEST_F(DeviceInterfaceTest, AnEmptyInstanceIdIsANullArgument)
{
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: pnpInstanceId"), test::ArgumentFailure([&] { Find(L""); }));
}

// ---- path lookups ----------------------------------------------------------------

class PathLookupTest : public ::testing::Test {
protected:
    PathLookupTest()
        : adapter_(test::PciAdapter(kGuidA, L"Ethernet0", L"0007", 0x88)),
          fixture_({adapter_}),
          root_(test::ModelRoot(fixture_))
    {
    }

    const test::NetworkAdapterSpec adapter_;
    NetworkRegistryFixture fixture_;
    boost::shared_ptr<registry::IRegistryKey> root_;
};

TEST_F(PathLookupTest, DevicesByInstanceId)
{
    registry::CRegistryDevices devices(root_);
    const auto device = devices.Find(adapter_.pnpInstanceId);
    ASSERT_TRUE(device);
    EXPECT_EQ(L"E1G60", device->Service.Get());
    EXPECT_EQ(L"Net", device->Class.Get());

    EXPECT_FALSE(devices.Find(L"PCI\\VEN_1234&DEV_5678\\missing"));

    // An empty id names the Enum key itself, which has no device values.
    const auto enumKey = devices.Find(L"");
    ASSERT_TRUE(enumKey);
    EXPECT_EQ(L"", enumKey->DeviceDesc.Get());
    EXPECT_EQ(L"", enumKey->Service.Get());
    EXPECT_EQ(0u, enumKey->ConfigFlags.Get());
}

TEST_F(PathLookupTest, TcpipInterfacesByGuidAndByIpConfigEntry)
{
    const auto interfaces = registry::CRegistryTcpipInterfaces::Create(root_);
    EXPECT_EQ(L"Services\\Tcpip\\Parameters\\Interfaces", interfaces->GetBasePath());
    fixture_.SetString(NetworkRegistryFixture::TcpipInterfacePath(kGuidA), L"NameServer", L"10.9.9.9");

    const auto byGuid = interfaces->Find(ToGuid(kGuidA));
    ASSERT_TRUE(byGuid);
    EXPECT_EQ(L"10.9.9.9", byGuid->NameServer.Get());
    const auto byIpConfig = interfaces->FindByIpConfig(std::wstring(L"Tcpip\\Parameters\\Interfaces\\") + kGuidA);
    ASSERT_TRUE(byIpConfig);
    EXPECT_EQ(L"10.9.9.9", byIpConfig->NameServer.Get());
    EXPECT_EQ(byGuid->IPAddress.Get(), byIpConfig->IPAddress.Get());
    EXPECT_EQ(adapter_.ip.addresses, byGuid->IPAddress.Get());

    EXPECT_FALSE(interfaces->Find(ToGuid(kGuidB)));
    EXPECT_FALSE(interfaces->FindByIpConfig(std::wstring(L"Tcpip\\Parameters\\Interfaces\\") + kGuidB));
    EXPECT_EQ(L"Services\\Tcpip\\Parameters\\Adapters", registry::CRegistryTcpipAdapters::Create(root_)->GetBasePath());
}

TEST_F(PathLookupTest, NetbtInterfacesByGuid)
{
    registry::CRegistryNetbtInterfaces netbt(root_);
    const auto found = netbt.Find(ToGuid(kGuidA));
    ASSERT_TRUE(found);
    EXPECT_EQ(adapter_.ip.winsServers, found->NameServerList.Get());
    EXPECT_FALSE(netbt.Find(ToGuid(kGuidB)));
}

}  // namespace
