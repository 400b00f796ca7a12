#include "registry/network_adapter_nano.h"

#include "adapter_test_support.h"
#include "framework/exc/exc_base.h"
#include "model_test_support.h"
#include "registry/collections.h"
#include "support/exception_checks.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::NetworkRegistryFixture;

using test::kGuidA;
using test::kGuidB;
using test::kGuidC;
using test::kInstanceA;

using test::kClassText;

std::wstring HyperVDevicePath()
{
    return std::wstring(L"Enum\\VMBUS\\") + test::kHyperVNetworkDevice;
}

// ---- text conversions -------------------------------------------------------------

TEST(NanoText, HexToDottedIpv4)
{
    const std::pair<std::wstring, std::wstring> rows[] = {
        {L"C0A80001", L"192.168.0.1"},
        {L"c0a8000a", L"192.168.0.10"},
        {L"FFFFFFFF", L"255.255.255.255"},
        {L"00000000", L"0.0.0.0"},
        {L"0A000001FF", L"10.0.0.1"},
        {L"C0A80zz1", L"192.168."},
        {L"zzA80001", L""},
        {L"C0A800", L""},
        {L"", L""},
        {L"C0A8000\u00e9", L"192.168.0."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.second, registry::HexToDottedIpv4(row.first)) << strings::WideToUtf8(row.first);
}

TEST(NanoText, PrefixLengthToMask)
{
    const std::pair<int, std::wstring> rows[] = {
        {0, L"0.0.0.0"},          {1, L"128.0.0.0"},        {7, L"254.0.0.0"},         {8, L"255.0.0.0"},
        {9, L"255.128.0.0"},      {20, L"255.255.240.0"},   {24, L"255.255.255.0"},    {31, L"255.255.255.254"},
        {32, L"255.255.255.255"}, {33, L"255.255.255.255"}, {255, L"255.255.255.255"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.second, registry::PrefixLengthToMask(static_cast<std::uint8_t>(row.first))) << row.first;
}

TEST(NanoText, TheStorePrefixOfAnInterfaceIndex)
{
    const std::pair<std::int32_t, std::wstring> rows[] = {
        {1, L"00000001"}, {10, L"0000000a"}, {255, L"000000ff"}, {0, L"00000000"}, {-32768, L"ffff8000"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.second, registry::CRegistryNetworkAdapterNano::NsiInterfacePrefix(row.first)) << row.first;
}

// ---- connections ------------------------------------------------------------------

class NanoConnectionsTest : public ::testing::Test {
protected:
    registry::guid_map_t<registry::CRegistryNetworkConnectionNano> GetAll()
    {
        return registry::CRegistryNetworkConnectionsNano(root_).GetAll();
    }

    void AddEntry(const std::wstring& name, const std::wstring& id, const std::wstring& hardwareId,
                  const std::wstring& description = L"Ethernet")
    {
        const std::wstring path = NetworkRegistryFixture::ClassPath() + L"\\" + name;
        if (!id.empty())
            fixture_.SetString(path, L"NetCfgInstanceId", id);
        if (!hardwareId.empty())
            fixture_.SetString(path, L"MatchingDeviceId", hardwareId);
        fixture_.SetString(path, L"DriverDesc", description);
    }

    NetworkRegistryFixture fixture_;
    boost::shared_ptr<registry::IRegistryKey> root_ = test::ModelRoot(fixture_);
};

TEST_F(NanoConnectionsTest, AClassEntryGivesAConnection)
{
    fixture_.AddNanoAdapter(test::NanoAdapter(kGuidA, L"0007", kInstanceA, 0x8001));
    const auto connections = GetAll();
    ASSERT_EQ(1u, connections.size());
    const auto& connection = connections.at(test::ToGuid(kGuidA));
    EXPECT_EQ(L"Microsoft Hyper-V Network Adapter", connection->Name.Get());
    EXPECT_EQ(std::wstring(kClassText) + L"\\0007", connection->DriverKey);
    EXPECT_EQ(1, connection->InterfaceIndex);
    // The Enum key spelt after "MatchingDeviceId", its prefix kept.
    EXPECT_EQ(std::wstring(L"Enum\\vmbus\\") + test::kHyperVNetworkDevice + L"\\" + kInstanceA,
              connection->PnpInstanceID.Get());
}

TEST_F(NanoConnectionsTest, OnlyFourDigitEntriesWithAnIdAndAHardwareIdCount)
{
    AddEntry(L"Properties", kGuidB, L"pci\\ven_1");
    AddEntry(L"007", kGuidB, L"pci\\ven_1");
    AddEntry(L"00007", kGuidB, L"pci\\ven_1");
    AddEntry(L"0001", L"", L"pci\\ven_1");
    AddEntry(L"0002", kGuidB, L"");
    AddEntry(L"0003", kGuidC, L"pci\\ven_1", L"");
    AddEntry(L"0004", kGuidA, L"pci\\ven_1");
    const auto connections = GetAll();
    ASSERT_EQ(2u, connections.size());
    const auto& noLuid = connections.at(test::ToGuid(kGuidA));
    EXPECT_EQ(-0x8000, noLuid->InterfaceIndex);
    EXPECT_EQ(L"", noLuid->PnpInstanceID.Get());
    // Listed; the configuration leaves it out for its empty name.
    EXPECT_EQ(L"", connections.at(test::ToGuid(kGuidC))->Name.Get());
}

TEST_F(NanoConnectionsTest, ALaterEntryOfTheSameGuidReplacesTheEarlier)
{
    AddEntry(L"0004", kGuidA, L"pci\\ven_1", L"first");
    AddEntry(L"0009", L"{3F1A9C2E-5B7D-4E2F-8A1B-0C9D8E7F6A5B}", L"pci\\ven_1", L"second");
    const auto connections = GetAll();
    ASSERT_EQ(1u, connections.size());
    EXPECT_EQ(L"second", connections.begin()->second->Name.Get());
    EXPECT_EQ(std::wstring(kClassText) + L"\\0009", connections.begin()->second->DriverKey);
}

TEST_F(NanoConnectionsTest, AMissingClassKeyOrAnIdThatIsNoGuidFails)
{
    AddEntry(L"0004", L"not a guid", L"pci\\ven_1");
    EXPECT_THROW(GetAll(), exc::exc_base_t);
    fixture_.DeleteKey(NetworkRegistryFixture::ClassPath());
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: registry"), test::ArgumentFailure([&] { GetAll(); }));
}

TEST_F(NanoConnectionsTest, TheDeviceInstanceIsTheLastWhoseDriverNamesTheEntry)
{
    const std::wstring driver = std::wstring(kClassText) + L"\\0007";
    fixture_.SetString(HyperVDevicePath() + L"\\a", L"Driver", L"{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007");
    fixture_.SetString(HyperVDevicePath() + L"\\b", L"Driver", driver);
    fixture_.SetString(HyperVDevicePath() + L"\\c", L"Driver", std::wstring(kClassText) + L"\\0008");
    fixture_.CreateKey(HyperVDevicePath() + L"\\d");
    registry::CRegistryNetworkConnectionsNano connections(root_);
    const std::wstring hardwareId = std::wstring(L"VMBUS\\") + test::kHyperVNetworkDevice;
    EXPECT_EQ(L"Enum\\" + hardwareId + L"\\b", connections.FindDeviceInstanceByDriver(hardwareId, driver));

    fixture_.DeleteKey(HyperVDevicePath() + L"\\b");
    EXPECT_EQ(L"Enum\\" + hardwareId + L"\\a", connections.FindDeviceInstanceByDriver(hardwareId, driver));
    EXPECT_EQ(L"", connections.FindDeviceInstanceByDriver(hardwareId, std::wstring(kClassText) + L"\\0009"));
    EXPECT_EQ(L"", connections.FindDeviceInstanceByDriver(L"VMBUS\\missing", driver));
}

// ---- adapters ---------------------------------------------------------------------

class NanoAdapterTest : public ::testing::Test {
protected:
    static constexpr DWORD kNetLuidIndex = 0x800A;

    NanoAdapterTest() : spec_(test::NanoAdapter(kGuidA, L"0003", kInstanceA, kNetLuidIndex))
    {
        fixture_.AddNanoAdapter(spec_);
    }

    boost::shared_ptr<registry::CRegistryNetworkAdapterNano> Adapter(const wchar_t* guid = kGuidA)
    {
        const GUID id = test::ToGuid(guid);
        const auto connections = registry::CRegistryNetworkConnectionsNano(root_).GetAll();
        const auto tcpipAdapters = registry::CRegistryTcpipAdapters::Create(root_)->GetAll();
        return boost::make_shared<registry::CRegistryNetworkAdapterNano>(id, root_, connections.at(id),
                                                                         tcpipAdapters.at(id), 5, 6);
    }

    std::wstring InterfacePath() const { return NetworkRegistryFixture::TcpipInterfacePath(kGuidA); }

    // The store's own answer for the adapter.
    test::interface_view_t FromStore() const
    {
        return {kGuidA, false, spec_.ip.addresses, spec_.ip.masks, spec_.ip.gateways, {L"192.168.10.2"}, {}};
    }

    // What the TCP/IP interface key itself holds after SetRegistryLists.
    test::interface_view_t FromRegistry(bool dhcp = false) const
    {
        return {kGuidA, dhcp, {L"10.9.9.9"}, {L"255.0.0.0"}, {L"10.9.9.1"}, {L"192.168.10.2"}, {}};
    }

    void SetRegistryLists()
    {
        fixture_.SetMultiString(InterfacePath(), L"IPAddress", {L"10.9.9.9"});
        fixture_.SetMultiString(InterfacePath(), L"SubnetMask", {L"255.0.0.0"});
        fixture_.SetMultiString(InterfacePath(), L"DefaultGateway", {L"10.9.9.1"});
    }

    void ClearStore()
    {
        if (fixture_.HasKey(L"Control\\Nsi"))
            fixture_.DeleteKey(L"Control\\Nsi");
    }

    std::vector<test::interface_view_t> Interfaces()
    {
        std::vector<test::interface_view_t> views;
        for (const auto& networkInterface : Adapter()->GetInterfaces())
            views.push_back(test::ViewOf(*networkInterface));
        return views;
    }

    const test::NetworkAdapterSpec spec_;
    NetworkRegistryFixture fixture_;
    boost::shared_ptr<registry::IRegistryKey> root_ = test::ModelRoot(fixture_);
};

constexpr DWORD NanoAdapterTest::kNetLuidIndex;

TEST_F(NanoAdapterTest, AnswersWithTheConnectionAndFixedTexts)
{
    const test::adapter_view_t expected{kGuidA,
                                        L"Microsoft Hyper-V Network Adapter",
                                        std::wstring(L"Enum\\vmbus\\") + test::kHyperVNetworkDevice + L"\\" +
                                            kInstanceA,
                                        5,
                                        6,
                                        L"net",
                                        L"net",
                                        kClassText,
                                        false,
                                        0xFFFFFFFFu,
                                        {FromStore()}};
    EXPECT_EQ(expected, test::ViewOf(*Adapter()));
}

TEST_F(NanoAdapterTest, StaticSettingsComeFromTheStoreWithoutWritingTheRegistry)
{
    // The store spells the interface "0000000A"; the adapter looks for "0000000a".
    ASSERT_EQ(L"0000000A", NetworkRegistryFixture::NsiAddressName(kNetLuidIndex, L"1.1.1.1").substr(0, 8));
    SetRegistryLists();
    const auto before = fixture_.Raw(InterfacePath(), L"IPAddress");
    EXPECT_EQ(std::vector<test::interface_view_t>{FromStore()}, Interfaces());
    EXPECT_EQ(before, fixture_.Raw(InterfacePath(), L"IPAddress"));
}

TEST_F(NanoAdapterTest, OtherInterfacesOfTheStoreArePassedOver)
{
    // Index 0x0B sorts after 0x0A in the store, 0x09 before it.
    fixture_.AddNsiAddress(0x8009, L"172.16.0.9", 16);
    fixture_.AddNsiRoute(0x8009, L"172.16.0.1");
    fixture_.AddNsiAddress(0x800B, L"172.17.0.11", 16);
    fixture_.AddNsiRoute(0x800B, L"172.17.0.1");
    EXPECT_EQ(std::vector<test::interface_view_t>{FromStore()}, Interfaces());
}

TEST_F(NanoAdapterTest, WithDhcpTheStoreIsNotRead)
{
    SetRegistryLists();
    fixture_.SetDword(InterfacePath(), L"EnableDHCP", 1);
    EXPECT_EQ(std::vector<test::interface_view_t>{FromRegistry(true)}, Interfaces());
}

TEST_F(NanoAdapterTest, WhatTheStoreLacksStaysAsTheRegistryHasIt)
{
    struct row_t {
        const char* what;
        std::function<void()> change;
        test::interface_view_t expected;
    };
    test::interface_view_t addressOnly = FromRegistry();
    addressOnly.addresses = spec_.ip.addresses;
    test::interface_view_t noGateway = FromStore();
    noGateway.gateways = FromRegistry().gateways;
    test::interface_view_t gatewayOnly = FromRegistry();
    gatewayOnly.gateways = spec_.ip.gateways;
    const std::wstring addressName = NetworkRegistryFixture::NsiAddressName(kNetLuidIndex, spec_.ip.addresses[0]);
    const row_t rows[] = {
        {"no store", [&] { ClearStore(); }, FromRegistry()},
        {"no entries of the interface",
         [&] {
             fixture_.DeleteKey(NetworkRegistryFixture::NsiAddressesPath());
             fixture_.DeleteKey(NetworkRegistryFixture::NsiRoutesPath());
             fixture_.AddNsiAddress(0x8001, L"172.16.0.9", 16);
             fixture_.CreateKey(NetworkRegistryFixture::NsiRoutesPath());
         },
         FromRegistry()},
        {"no routes key", [&] { fixture_.DeleteKey(NetworkRegistryFixture::NsiRoutesPath()); }, noGateway},
        {"no addresses key", [&] { fixture_.DeleteKey(NetworkRegistryFixture::NsiAddressesPath()); }, gatewayOnly},
        {"no prefix length",
         [&] {
             fixture_.DeleteKey(NetworkRegistryFixture::NsiRoutesPath());
             fixture_.SetRaw(NetworkRegistryFixture::NsiAddressesPath(), addressName, REG_BINARY, test::bytes_t(16, 0));
         },
         addressOnly},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        ClearStore();
        fixture_.AddNanoAdapter(spec_);
        SetRegistryLists();
        row.change();
        EXPECT_EQ(std::vector<test::interface_view_t>{row.expected}, Interfaces());
    }
}

TEST_F(NanoAdapterTest, OnlyTheFirstIpConfigEntryCounts)
{
    fixture_.AddAdapter(test::PciAdapter(kGuidB, L"Ethernet1", L"0001", 1));
    const std::wstring interfaces = L"Tcpip\\Parameters\\Interfaces\\";
    const std::wstring ipConfig = NetworkRegistryFixture::TcpipAdapterPath(kGuidA);
    fixture_.SetMultiString(ipConfig, L"IpConfig", {interfaces + kGuidA, interfaces + kGuidB});
    EXPECT_EQ(std::vector<test::interface_view_t>{FromStore()}, Interfaces());

    fixture_.SetMultiString(ipConfig, L"IpConfig", {interfaces + kGuidB, interfaces + kGuidA});
    const auto only = Interfaces();
    ASSERT_EQ(1u, only.size());
    EXPECT_EQ(kGuidB, only[0].guid);

    fixture_.SetMultiString(ipConfig, L"IpConfig", {});
    EXPECT_TRUE(Interfaces().empty());
    fixture_.SetMultiString(ipConfig, L"IpConfig", {interfaces + kGuidC});
    EXPECT_TRUE(Interfaces().empty());
}

TEST_F(NanoAdapterTest, GetInterfaceIsTheFirstInterfaceWhateverTheGuid)
{
    auto adapter = Adapter();
    const auto found = adapter->GetInterface(test::ToGuid(kGuidC));
    ASSERT_TRUE(found);
    EXPECT_EQ(FromStore(), test::ViewOf(*found));
}

TEST_F(NanoAdapterTest, WithoutInterfacesGetInterfaceBuildsTheGuidsOwnOrThrows)
{
    fixture_.AddAdapter(test::PciAdapter(kGuidB, L"Ethernet1", L"0001", 1));
    fixture_.SetMultiString(NetworkRegistryFixture::TcpipAdapterPath(kGuidA), L"IpConfig", {});
    const auto adapter = Adapter();
    const auto found = adapter->GetInterface(test::ToGuid(kGuidB));
    ASSERT_TRUE(found);
    EXPECT_EQ(kGuidB, test::GuidText(found->GetGuid()));
    EXPECT_EQ(std::vector<std::wstring>{L"192.168.10.11"}, found->GetTcpipInterface()->IPAddress.Get());

    EXPECT_EQ(test::OnlyMessage("ArgumentNull: tcpip"),
              test::ArgumentFailure([&] { adapter->GetInterface(test::ToGuid(kGuidC)); }));
    fixture_.DeleteKey(NetworkRegistryFixture::NetbtInterfacePath(kGuidB));
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: netbt"),
              test::ArgumentFailure([&] { adapter->GetInterface(test::ToGuid(kGuidB)); }));
}

TEST_F(NanoAdapterTest, StoreNamesTooShortForTheirFieldsThrow)
{
    struct row_t {
        const char* what;
        std::wstring path;
        std::wstring name;
    };
    const row_t rows[] = {
        {"address of the interface", NetworkRegistryFixture::NsiAddressesPath(), L"0000000A0000"},
        {"route before the match", NetworkRegistryFixture::NsiRoutesPath(), L"0000"},
        {"route of the interface", NetworkRegistryFixture::NsiRoutesPath(),
         std::wstring(48, L'0') + L"0000000A" + std::wstring(16, L'0')},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        ClearStore();
        fixture_.SetRaw(row.path, row.name, REG_BINARY, test::bytes_t(20, 24));
        registry::CRegistryTcpipInterface record;
        EXPECT_THROW(registry::CRegistryNetworkAdapterNano::ReadNsiAddresses(root_, record, L"0000000a"),
                     std::out_of_range);
        EXPECT_THROW(Adapter()->GetInterfaces(), std::out_of_range);
    }
}

}  // namespace
