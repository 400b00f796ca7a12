#include "registry/network_adapter.h"

#include "adapter_test_support.h"
#include "framework/exc/exc_base.h"
#include "model_test_support.h"
#include "support/exception_checks.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using test::NetworkRegistryFixture;

using test::kGuidA;
using test::kGuidB;
using test::kGuidC;

std::wstring InterfaceEntry(const std::wstring& guid)
{
    return L"Tcpip\\Parameters\\Interfaces\\" + guid;
}

// The records of one adapter, filled in memory; tests change single fields.
struct adapter_records_t {
    boost::shared_ptr<registry::CRegistryDevice> device = boost::make_shared<registry::CRegistryDevice>();
    boost::shared_ptr<registry::CRegistryDeviceClass> deviceClass =
        boost::make_shared<registry::CRegistryDeviceClass>();
    boost::shared_ptr<registry::CRegistryNetworkConnection> connection =
        boost::make_shared<registry::CRegistryNetworkConnection>();
    boost::shared_ptr<registry::CRegistryTcpipAdapter> tcpipAdapter = registry::CRegistryTcpipAdapter::Create();

    adapter_records_t()
    {
        device->DeviceDesc.Set(L"@net1ix64.inf,%e1000.devicedesc%;Intel(R) PRO/1000 MT Network Connection");
        device->Class.Set(L"Net");
        device->ClassGUID.Set(L"{4d36e972-e325-11ce-bfc1-08002be10318}");
        device->ConfigFlags.Set(0x20);
        deviceClass->Linked.Set(1);
        connection->Name.Set(L"Ethernet0");
        connection->PnpInstanceID.Set(L"PCI\\VEN_8086&DEV_100F\\4&1&0&0088");
        tcpipAdapter->IpConfig.Set({InterfaceEntry(kGuidA)});
    }

    boost::shared_ptr<registry::CRegistryNetworkAdapter> Make(const boost::shared_ptr<registry::IRegistryKey>& root,
                                                              std::int32_t slot = 160, std::int32_t index = 3) const
    {
        return boost::make_shared<registry::CRegistryNetworkAdapter>(test::ToGuid(kGuidA), root, device, deviceClass,
                                                                     connection, tcpipAdapter, slot, index);
    }
};

class NetworkAdapterTest : public ::testing::Test {
protected:
    NetworkAdapterTest() : fixture_({test::PciAdapter(kGuidA, L"Ethernet0", L"0000", 1)}) {}

    NetworkRegistryFixture fixture_;
    boost::shared_ptr<registry::IRegistryKey> root_ = test::ModelRoot(fixture_);
    adapter_records_t records_;
};

// ---- construction ---------------------------------------------------------------

TEST_F(NetworkAdapterTest, EmptyRecordsAreNullArgumentsCheckedInOrder)
{
    struct row_t {
        const char* expected;
        std::function<void(adapter_records_t&)> empty;
    };
    const row_t rows[] = {
        {"ArgumentNull: device", [](adapter_records_t& r) { r.device.reset(); }},
        {"ArgumentNull: devClass", [](adapter_records_t& r) { r.deviceClass.reset(); }},
        {"ArgumentNull: devClass",
         [](adapter_records_t& r) {
             r.deviceClass.reset();
             r.connection.reset();
         }},
        {"ArgumentNull: connection",
         [](adapter_records_t& r) {
             r.connection.reset();
             r.tcpipAdapter.reset();
         }},
        {"ArgumentNull: adapter", [](adapter_records_t& r) { r.tcpipAdapter.reset(); }},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.expected);
        adapter_records_t records;
        row.empty(records);
        EXPECT_EQ(test::OnlyMessage(row.expected), test::ArgumentFailure([&] { records.Make(root_); }));
    }
    adapter_records_t none;
    none.device.reset();
    EXPECT_EQ(test::OnlyMessage("MachineKey initializing with NULL"),
              test::ArgumentFailure([&] { none.Make(boost::shared_ptr<registry::IRegistryKey>()); }));
}

TEST_F(NetworkAdapterTest, AnInterfaceNeedsBothRecords)
{
    const auto tcpip = boost::make_shared<registry::CRegistryTcpipInterface>();
    const auto netbt = registry::CRegistryNetbtInterface::Create();
    const GUID id = test::ToGuid(kGuidA);
    using registry::CRegistryNetworkInterface;
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: tcpip"),
              test::ArgumentFailure([&] { CRegistryNetworkInterface(id, nullptr, netbt); }));
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: tcpip"),
              test::ArgumentFailure([&] { CRegistryNetworkInterface(id, nullptr, nullptr); }));
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: netbt"),
              test::ArgumentFailure([&] { CRegistryNetworkInterface(id, tcpip, nullptr); }));
    const CRegistryNetworkInterface made(id, tcpip, netbt);
    EXPECT_EQ(kGuidA, test::GuidText(made.GetGuid()));
    EXPECT_EQ(tcpip, made.GetTcpipInterface());
    EXPECT_EQ(netbt, made.GetNetbtInterface());
}

// ---- the fields -----------------------------------------------------------------

TEST_F(NetworkAdapterTest, AnswersFromItsRecords)
{
    const auto adapter = records_.Make(root_, 160, 3);
    EXPECT_EQ(kGuidA, test::GuidText(adapter->GetGuid()));
    EXPECT_EQ(L"PCI\\VEN_8086&DEV_100F\\4&1&0&0088", adapter->GetPnpInstanceId());
    EXPECT_EQ(L"Ethernet0", adapter->GetConnectionName());
    EXPECT_EQ(160, adapter->GetPciSlotNumber());
    EXPECT_EQ(3, adapter->GetInstanceIndex());
    EXPECT_EQ(L"Intel(R) PRO/1000 MT Network Connection", adapter->GetDescription());
    EXPECT_EQ(L"Net", adapter->GetClass());
    EXPECT_EQ(L"{4d36e972-e325-11ce-bfc1-08002be10318}", test::GuidText(adapter->GetClassGuid()));
    EXPECT_TRUE(adapter->IsLinked());
    EXPECT_EQ(0x20u, adapter->GetConfigFlags());

    // The records are not read again.
    fixture_.SetString(NetworkRegistryFixture::ConnectionPath(kGuidA), L"Name", L"renamed");
    EXPECT_EQ(L"Ethernet0", adapter->GetConnectionName());

    const auto unknown = records_.Make(root_, -1, -1);
    EXPECT_EQ(-1, unknown->GetPciSlotNumber());
    EXPECT_EQ(-1, unknown->GetInstanceIndex());
    records_.connection->PnpInstanceID.Set(L"");
    EXPECT_EQ(L"", unknown->GetPnpInstanceId());
}

// The listing passes the instance id it found the device by: the
// connection's own, or one found through the class entry when the
// connection names none.
TEST_F(NetworkAdapterTest, ThePnpInstanceIdIsTheConnectionsElseTheOneFoundByTheListing)
{
    const std::wstring own = L"PCI\\VEN_8086&DEV_100F\\4&1&0&0088";
    const std::wstring found = L"PCI\\VEN_8086&DEV_100F\\4&1&0&0090";
    const GUID id = test::ToGuid(kGuidA);
    const auto make = [&](const std::wstring& resolved) {
        return boost::make_shared<registry::CRegistryNetworkAdapter>(id, root_, records_.device, records_.deviceClass,
                                                                     records_.connection, records_.tcpipAdapter, 1, 2,
                                                                     resolved);
    };
    EXPECT_EQ(own, make(found)->GetPnpInstanceId());
    EXPECT_EQ(own, make(L"")->GetPnpInstanceId());
    records_.connection->PnpInstanceID.Set(L"");
    EXPECT_EQ(found, make(found)->GetPnpInstanceId());
    EXPECT_EQ(L"", make(L"")->GetPnpInstanceId());
}

TEST_F(NetworkAdapterTest, TheDescriptionIsTheTextAfterTheLastSemicolon)
{
    const std::pair<std::wstring, std::wstring> rows[] = {
        {L"@oem3.inf,%e1000.devicedesc%;Intel(R) PRO/1000", L"Intel(R) PRO/1000"},
        {L"a;b;c", L"c"},
        {L"Intel(R) PRO/1000", L"Intel(R) PRO/1000"},
        {L"@oem3.inf,%e1000.devicedesc%;", L""},
        {L"", L""},
    };
    const auto adapter = records_.Make(root_);
    for (const auto& row : rows) {
        records_.device->DeviceDesc.Set(row.first);
        EXPECT_EQ(row.second, adapter->GetDescription()) << strings::WideToUtf8(row.first);
    }
}

TEST_F(NetworkAdapterTest, LinkedIsAnyValueButZero)
{
    const auto adapter = records_.Make(root_);
    const std::pair<unsigned int, bool> rows[] = {{0, false}, {1, true}, {2, true}, {0xFFFFFFFF, true}};
    for (const auto& row : rows) {
        records_.deviceClass->Linked.Set(row.first);
        EXPECT_EQ(row.second, adapter->IsLinked()) << row.first;
    }
}

TEST_F(NetworkAdapterTest, AClassGuidThatIsNoGuidThrows)
{
    records_.device->ClassGUID.Set(L"Net");
    EXPECT_THROW(records_.Make(root_)->GetClassGuid(), exc::exc_base_t);
}

// Adjacent commas count as one, but the ends keep their empty entries: the
// users of the list decide what an empty entry means.
TEST(NetworkInterface, NameServersAreTheCommaSeparatedEntries)
{
    const std::pair<std::wstring, std::vector<std::wstring>> rows[] = {
        {L"10.0.0.1,10.0.0.2", {L"10.0.0.1", L"10.0.0.2"}},
        {L"10.0.0.1,,10.0.0.2", {L"10.0.0.1", L"10.0.0.2"}},
        {L"10.0.0.1,", {L"10.0.0.1", L""}},
        {L",10.0.0.1", {L"", L"10.0.0.1"}},
        {L",,10.0.0.1,,", {L"", L"10.0.0.1", L""}},
        {L"10.0.0.1", {L"10.0.0.1"}},
        {L"", {L""}},
        {L",", {L"", L""}},
        {L" 10.0.0.1 , 10.0.0.2", {L" 10.0.0.1 ", L" 10.0.0.2"}},
    };
    for (const auto& row : rows) {
        const auto tcpip = boost::make_shared<registry::CRegistryTcpipInterface>();
        tcpip->NameServer.Set(row.first);
        const registry::CRegistryNetworkInterface networkInterface(test::ToGuid(kGuidA), tcpip,
                                                                   registry::CRegistryNetbtInterface::Create());
        EXPECT_EQ(row.second, networkInterface.GetNameServers()) << strings::WideToUtf8(row.first);
    }
}

// ---- interfaces -----------------------------------------------------------------

TEST_F(NetworkAdapterTest, InterfacesFollowIpConfigAndAreReadOnEveryCall)
{
    const auto second = test::PciAdapter(kGuidB, L"Ethernet1", L"0001", 2);
    fixture_.AddAdapter(second);
    records_.tcpipAdapter->IpConfig.Set({InterfaceEntry(kGuidB), InterfaceEntry(kGuidA)});
    const auto adapter = records_.Make(root_);

    auto interfaces = adapter->GetInterfaces();
    ASSERT_EQ(2u, interfaces.size());
    EXPECT_EQ(kGuidB, test::GuidText(interfaces[0]->GetGuid()));
    EXPECT_EQ(kGuidA, test::GuidText(interfaces[1]->GetGuid()));
    const test::interface_view_t expectedB{kGuidB,
                                           false,
                                           second.ip.addresses,
                                           second.ip.masks,
                                           second.ip.gateways,
                                           {L"192.168.10.2", L"192.168.10.3"},
                                           second.ip.winsServers};
    EXPECT_EQ(expectedB, test::ViewOf(*interfaces[0]));

    fixture_.SetMultiString(NetworkRegistryFixture::TcpipInterfacePath(kGuidB), L"IPAddress", {L"10.1.1.1"});
    fixture_.SetDword(NetworkRegistryFixture::TcpipInterfacePath(kGuidB), L"EnableDHCP", 1);
    interfaces = adapter->GetInterfaces();
    ASSERT_EQ(2u, interfaces.size());
    EXPECT_EQ(std::vector<std::wstring>{L"10.1.1.1"}, interfaces[0]->GetTcpipInterface()->IPAddress.Get());
    EXPECT_EQ(1u, interfaces[0]->GetTcpipInterface()->EnableDHCP.Get());
}

TEST_F(NetworkAdapterTest, EntriesWithoutTheirTcpipOrNetbtKeyAreLeftOut)
{
    fixture_.AddAdapter(test::PciAdapter(kGuidB, L"Ethernet1", L"0001", 2));
    fixture_.AddAdapter(test::PciAdapter(kGuidC, L"Ethernet2", L"0002", 3));
    fixture_.DeleteKey(NetworkRegistryFixture::NetbtInterfacePath(kGuidB));
    fixture_.DeleteKey(NetworkRegistryFixture::TcpipInterfacePath(kGuidC));
    records_.tcpipAdapter->IpConfig.Set({InterfaceEntry(kGuidB), InterfaceEntry(kGuidC), InterfaceEntry(kGuidA)});
    const auto interfaces = records_.Make(root_)->GetInterfaces();
    ASSERT_EQ(1u, interfaces.size());
    EXPECT_EQ(kGuidA, test::GuidText(interfaces[0]->GetGuid()));

    records_.tcpipAdapter->IpConfig.Set({});
    EXPECT_TRUE(records_.Make(root_)->GetInterfaces().empty());
}

TEST_F(NetworkAdapterTest, AnIpConfigEntryThatNamesNoGuidFailsTheList)
{
    records_.tcpipAdapter->IpConfig.Set({InterfaceEntry(kGuidA), L"Tcpip\\Parameters\\Interfaces\\Loopback"});
    EXPECT_THROW(records_.Make(root_)->GetInterfaces(), exc::exc_base_t);
    records_.tcpipAdapter->IpConfig.Set({InterfaceEntry(kGuidA), L"\\"});
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: key"),
              test::ArgumentFailure([&] { records_.Make(root_)->GetInterfaces(); }));
}

TEST_F(NetworkAdapterTest, GetInterfaceFindsAnyGuidWithBothKeys)
{
    fixture_.AddAdapter(test::PciAdapter(kGuidB, L"Ethernet1", L"0001", 2));
    const auto adapter = records_.Make(root_);
    // Not among the adapter's "IpConfig" entries, and still found.
    const auto found = adapter->GetInterface(test::ToGuid(kGuidB));
    ASSERT_TRUE(found);
    EXPECT_EQ(kGuidB, test::GuidText(found->GetGuid()));
    EXPECT_EQ(std::vector<std::wstring>{L"192.168.10.12"}, found->GetTcpipInterface()->IPAddress.Get());

    fixture_.DeleteKey(NetworkRegistryFixture::NetbtInterfacePath(kGuidB));
    EXPECT_FALSE(adapter->GetInterface(test::ToGuid(kGuidB)));
    EXPECT_FALSE(adapter->GetInterface(test::ToGuid(kGuidC)));
    EXPECT_TRUE(adapter->GetInterface(test::ToGuid(kGuidA)));
}

}  // namespace
