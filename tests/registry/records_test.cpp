/*
 * Checks the registry record types against a fake registry that NetworkRegistryFixture builds for
 * one PCI adapter. Each record's Load reads the named values of one key, given as a root plus a
 * CRegistryKey path, and Save writes them back. A missing or mistyped value empties its field. A
 * key that does not open makes Load return false and leaves every field as it was. Saves are
 * checked against a root opened with KEY_ALL_ACCESS and against the default read-only root, where
 * writes are dropped without an error. A null root or path raises an argument failure.
 */
#include "registry/records.h"

#include "model_test_support.h"
#include "support/exception_checks.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::NetworkRegistryFixture;
using strings_t = std::vector<std::wstring>;

// The single adapter's instance GUID. It names the class, interface, connection, Tcpip and Netbt
// keys that the fixture creates for the adapter.
const wchar_t kGuid[] = L"{3f1a9c2e-5b7d-4e2f-8a1b-0c9d8e7f6a5b}";

// Wraps path text in the shared CRegistryKey that every record's Load and Save take as their
// second argument.
boost::shared_ptr<registry::CRegistryKey> Path(const std::wstring& text)
{
    return boost::make_shared<registry::CRegistryKey>(text);
}

class RecordsTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order: adapter_, then fixture_, then root_. The
    // fixture is built from adapter_, and root_ is opened on the fixture, so reordering the member
    // declarations would use unbuilt objects.
    RecordsTest() : adapter_(Adapter()), fixture_({adapter_}), root_(test::ModelRoot(fixture_)) {}

    // The adapter spec starts from test::PciAdapter with class entry "0007". It then overrides
    // config flags and every IP list so the tests can compare loaded values against known input.
    // It holds two addresses with two different masks, so the lists keep their order pairwise.
    static test::NetworkAdapterSpec Adapter()
    {
        auto adapter = test::PciAdapter(kGuid, L"Ethernet0", L"0007", 0x88);
        adapter.configFlags = 0x20;
        adapter.ip.addresses = {L"10.0.0.5", L"10.0.0.6"};
        adapter.ip.masks = {L"255.255.255.0", L"255.255.0.0"};
        adapter.ip.gateways = {L"10.0.0.1"};
        // NameServer is given as one comma-separated string, not a list. The Tcpip record reads it
        // back as a single string.
        adapter.ip.nameServers = L"10.0.0.2,10.0.0.3";
        adapter.ip.winsServers = {L"10.0.0.4", L"10.0.0.9"};
        return adapter;
    }

    const test::NetworkAdapterSpec adapter_;
    NetworkRegistryFixture fixture_;
    boost::shared_ptr<registry::IRegistryKey> root_;
};

TEST_F(RecordsTest, EachRecordLoadsItsKey)
{
    registry::CRegistryClass entry;
    // A class entry is addressed by its four-digit subkey name. The expected strings below are not
    // set in Adapter(), so they come with the PCI adapter spec.
    ASSERT_TRUE(entry.Load(root_, Path(NetworkRegistryFixture::ClassEntryPath(L"0007"))));
    EXPECT_EQ(adapter_.pnpInstanceId, entry.DeviceInstanceId.Get());
    EXPECT_EQ(L"pci\\ven_8086&dev_100f", entry.MatchingDeviceId.Get());
    EXPECT_EQ(L"pci\\ven_8086&dev_100f", entry.ComponentId.Get());
    EXPECT_EQ(L"Intel(R) PRO/1000 MT Network Connection", entry.DriverDesc.Get());
    EXPECT_EQ(kGuid, entry.NetCfgInstanceId.Get());

    registry::CRegistryDevice device;
    ASSERT_TRUE(device.Load(root_, Path(NetworkRegistryFixture::EnumPath(adapter_.pnpInstanceId))));
    EXPECT_EQ(L"Intel(R) PRO/1000 MT Network Connection", device.DeviceDesc.Get());
    EXPECT_EQ(L"Net", device.Class.Get());
    EXPECT_EQ(L"{4d36e972-e325-11ce-bfc1-08002be10318}", device.ClassGUID.Get());
    EXPECT_EQ(L"E1G60", device.Service.Get());
    // ConfigFlags is read as a DWORD and must equal the 0x20 set in Adapter().
    EXPECT_EQ(0x20u, device.ConfigFlags.Get());

    // One key at a time: the interface key has "DeviceInstance", its Control
    // subkey "Linked".
    registry::CRegistryDeviceClass deviceClass;
    ASSERT_TRUE(deviceClass.Load(root_, Path(NetworkRegistryFixture::DeviceInterfacePath(adapter_.pnpInstanceId))));
    EXPECT_EQ(adapter_.pnpInstanceId, deviceClass.DeviceInstance.Get());
    EXPECT_EQ(0u, deviceClass.Linked.Get());
    ASSERT_TRUE(deviceClass.Load(root_, Path(NetworkRegistryFixture::DeviceInterfaceControlPath(adapter_.pnpInstanceId,
                                                                                                kGuid))));
    // The Control subkey has no "DeviceInstance" value. Reloading therefore empties that field
    // instead of keeping the value from the previous key, which shows that each Load rewrites
    // every field.
    EXPECT_EQ(L"", deviceClass.DeviceInstance.Get());
    EXPECT_EQ(1u, deviceClass.Linked.Get());

    registry::CRegistryNetworkConnection connection;
    ASSERT_TRUE(connection.Load(root_, Path(NetworkRegistryFixture::ConnectionPath(kGuid))));
    EXPECT_EQ(L"Ethernet0", connection.Name.Get());
    EXPECT_EQ(adapter_.pnpInstanceId, connection.PnpInstanceID.Get());

    // The Tcpip adapter and Netbt records are made through a Create factory and used through a
    // pointer. The other records are plain locals.
    const auto tcpipAdapter = registry::CRegistryTcpipAdapter::Create();
    ASSERT_TRUE(tcpipAdapter->Load(root_, Path(NetworkRegistryFixture::TcpipAdapterPath(kGuid))));
    // IpConfig is a multi-string. Here it has exactly one entry, the path of the adapter's
    // interface key below Tcpip, built from kGuid.
    EXPECT_EQ(strings_t{std::wstring(L"Tcpip\\Parameters\\Interfaces\\") + kGuid}, tcpipAdapter->IpConfig.Get());

    registry::CRegistryTcpipInterface tcpipInterface;
    ASSERT_TRUE(tcpipInterface.Load(root_, Path(NetworkRegistryFixture::TcpipInterfacePath(kGuid))));
    EXPECT_EQ(0u, tcpipInterface.EnableDHCP.Get());
    // The addresses and masks come back in the order the spec listed them, so the caller can pair
    // index 0 with index 0.
    EXPECT_EQ((strings_t{L"10.0.0.5", L"10.0.0.6"}), tcpipInterface.IPAddress.Get());
    EXPECT_EQ((strings_t{L"255.255.255.0", L"255.255.0.0"}), tcpipInterface.SubnetMask.Get());
    EXPECT_EQ(strings_t{L"10.0.0.1"}, tcpipInterface.DefaultGateway.Get());
    EXPECT_EQ(L"10.0.0.2,10.0.0.3", tcpipInterface.NameServer.Get());

    const auto netbt = registry::CRegistryNetbtInterface::Create();
    ASSERT_TRUE(netbt->Load(root_, Path(NetworkRegistryFixture::NetbtInterfacePath(kGuid))));
    EXPECT_EQ((strings_t{L"10.0.0.4", L"10.0.0.9"}), netbt->NameServerList.Get());
}

TEST_F(RecordsTest, AKeyThatDoesNotOpenLeavesEveryField)
{
    // The test expects no key under this connection path, so every Load with it must return false.
    const auto missing = Path(NetworkRegistryFixture::ConnectionPath(L"{00000000-0000-4000-8000-000000000000}"));

    registry::CRegistryNetworkConnection connection;
    ASSERT_TRUE(connection.Load(root_, Path(NetworkRegistryFixture::ConnectionPath(kGuid))));
    // The failed load must not clear the fields filled by the successful load just before.
    EXPECT_FALSE(connection.Load(root_, missing));
    EXPECT_EQ(L"Ethernet0", connection.Name.Get());
    EXPECT_EQ(adapter_.pnpInstanceId, connection.PnpInstanceID.Get());

    registry::CRegistryTcpipInterface tcpipInterface;
    ASSERT_TRUE(tcpipInterface.Load(root_, Path(NetworkRegistryFixture::TcpipInterfacePath(kGuid))));
    EXPECT_FALSE(tcpipInterface.Load(root_, missing));
    EXPECT_EQ((strings_t{L"10.0.0.5", L"10.0.0.6"}), tcpipInterface.IPAddress.Get());
    EXPECT_EQ(L"10.0.0.2,10.0.0.3", tcpipInterface.NameServer.Get());

    registry::CRegistryDevice device;
    ASSERT_TRUE(device.Load(root_, Path(NetworkRegistryFixture::EnumPath(adapter_.pnpInstanceId))));
    // The same holds for a DWORD field: ConfigFlags stays 0x20 after the enum key fails to open.
    EXPECT_FALSE(device.Load(root_, Path(L"Enum\\PCI\\missing")));
    EXPECT_EQ(0x20u, device.ConfigFlags.Get());
}

// A value that is missing or of another type empties its field: the load
// itself succeeds.
TEST_F(RecordsTest, MissingAndMistypedValuesLoadEmpty)
{
    const std::wstring interfacePath = NetworkRegistryFixture::TcpipInterfacePath(kGuid);
    registry::CRegistryTcpipInterface tcpipInterface;
    ASSERT_TRUE(tcpipInterface.Load(root_, Path(interfacePath)));

    // The three kinds of broken value are each applied to a different field. A string where a
    // multi-string is expected, a string where a DWORD is expected, a multi-string where a string
    // is expected, and a deleted value all must empty only their own field.
    fixture_.SetString(interfacePath, L"IPAddress", L"10.0.0.5");
    fixture_.SetString(interfacePath, L"EnableDHCP", L"1");
    fixture_.SetMultiString(interfacePath, L"NameServer", {L"10.0.0.2"});
    fixture_.DeleteValue(interfacePath, L"SubnetMask");
    // The load still succeeds, because the key itself opens.
    ASSERT_TRUE(tcpipInterface.Load(root_, Path(interfacePath)));
    EXPECT_TRUE(tcpipInterface.IPAddress.Get().empty());
    EXPECT_EQ(0u, tcpipInterface.EnableDHCP.Get());
    EXPECT_EQ(L"", tcpipInterface.NameServer.Get());
    EXPECT_TRUE(tcpipInterface.SubnetMask.Get().empty());
    // DefaultGateway was left untouched in the registry, so it keeps its value. The emptying is
    // per value, not for the whole record.
    EXPECT_EQ(strings_t{L"10.0.0.1"}, tcpipInterface.DefaultGateway.Get());

    fixture_.DeleteValue(NetworkRegistryFixture::ConnectionPath(kGuid), L"PnpInstanceID");
    registry::CRegistryNetworkConnection connection;
    // This uses a fresh object, so the empty PnpInstanceID comes from the missing value and not
    // from an earlier state.
    EXPECT_TRUE(connection.Load(root_, Path(NetworkRegistryFixture::ConnectionPath(kGuid))));
    EXPECT_EQ(L"Ethernet0", connection.Name.Get());
    EXPECT_EQ(L"", connection.PnpInstanceID.Get());
}

TEST_F(RecordsTest, SaveWritesIntoAnExistingKeyOnly)
{
    // Saves need a root opened for writing. root_ from the fixture is read-only, and the later
    // test shows writes through it are silently lost.
    const auto writable = test::ModelRoot(fixture_, KEY_ALL_ACCESS);
    const std::wstring path = NetworkRegistryFixture::TcpipInterfacePath(kGuid);

    registry::CRegistryTcpipInterface saved;
    saved.EnableDHCP.Set(1);
    saved.IPAddress.Set({L"10.1.1.1"});
    saved.SubnetMask.Set({L"255.0.0.0"});
    saved.DefaultGateway.Set({});
    saved.NameServer.Set(L"10.1.1.2");
    ASSERT_TRUE(saved.Save(writable, Path(path)));

    registry::CRegistryTcpipInterface loaded;
    // The values are read back through the read-only root_, so the check goes through the normal
    // Load path and not through the writable handle.
    ASSERT_TRUE(loaded.Load(root_, Path(path)));
    EXPECT_EQ(1u, loaded.EnableDHCP.Get());
    EXPECT_EQ(strings_t{L"10.1.1.1"}, loaded.IPAddress.Get());
    EXPECT_EQ(strings_t{L"255.0.0.0"}, loaded.SubnetMask.Get());
    EXPECT_TRUE(loaded.DefaultGateway.Get().empty());
    EXPECT_EQ(L"10.1.1.2", loaded.NameServer.Get());
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), fixture_.Raw(path, L"DefaultGateway").first);

    const std::wstring missing = NetworkRegistryFixture::TcpipInterfacePath(L"{00000000-0000-4000-8000-000000000000}");
    // Save opens the key without creating it. For a path with no existing key it returns false,
    // and the key must still be absent afterwards.
    EXPECT_FALSE(saved.Save(writable, Path(missing)));
    EXPECT_FALSE(fixture_.HasKey(missing));
}

// Below the service's read-only root every write fails, unreported.
TEST_F(RecordsTest, SaveBelowAReadOnlyRootChangesNothing)
{
    const std::wstring path = NetworkRegistryFixture::ConnectionPath(kGuid);
    registry::CRegistryNetworkConnection connection;
    connection.Name.Set(L"Renamed");
    connection.PnpInstanceID.Set(L"PCI\\other");
    // Save reports success here even though every write is refused. The reload below is the only
    // way to see that nothing changed.
    EXPECT_TRUE(connection.Save(root_, Path(path)));

    registry::CRegistryNetworkConnection loaded;
    ASSERT_TRUE(loaded.Load(root_, Path(path)));
    EXPECT_EQ(L"Ethernet0", loaded.Name.Get());
    EXPECT_EQ(adapter_.pnpInstanceId, loaded.PnpInstanceID.Get());
}

TEST_F(RecordsTest, RefusesNullArguments)
{
    registry::CRegistryClass entry;
    const auto path = Path(NetworkRegistryFixture::ClassEntryPath(L"0007"));
    // Each null argument is named in the failure message: "root" for the key and "path" for the
    // path.
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: root"),
              test::ArgumentFailure([&] { entry.Load(boost::shared_ptr<registry::IRegistryKey>(), path); }));
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: path"),
              test::ArgumentFailure([&] { entry.Save(root_, boost::shared_ptr<registry::CRegistryKey>()); }));
}

}  // namespace
