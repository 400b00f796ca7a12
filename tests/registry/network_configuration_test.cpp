/*
 * Tests of registry::CRegistryNetworkConfiguration over a registry laid out by
 * NetworkRegistryFixture. Each test builds adapter specs, writes them with AddAdapter or
 * AddNanoAdapter, then deletes or rewrites single keys and values to break one route. It lists the
 * adapters and compares a flattened adapter_view_t list with views built from the same specs. The
 * later sections call the lookups one by one through test::ConfigurationProbe: instance id by
 * hardware id, slot number, instance index and instance id resolution. A LogCapture holds the
 * warnings written for adapters that are skipped.
 */
#include "registry/network_configuration.h"

#include "adapter_test_support.h"
#include "framework/exc/exc_base.h"
#include "model_test_support.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/network_registry_fixture.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/make_shared.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::adapter_view_t;
using test::NetworkAdapterSpec;
using test::NetworkRegistryFixture;

using test::kGuidA;
using test::kGuidB;
// Last by its text, first by its bytes (10 00 00 ff ...).
const wchar_t kGuidLowByte[] = L"{ff000010-2e1f-4a3b-9c8d-7e6f5a4b3c2d}";
const wchar_t kData1One[] = L"{00000001-0000-4000-8000-000000000000}";
const wchar_t kData1TwoFiftySix[] = L"{00000100-0000-4000-8000-000000000000}";
using test::kInstanceA;
const wchar_t kInstanceB[] = L"{1d2e3f40-7a8b-4c9d-8e0f-a1b2c3d4e5f6}";

using test::kClassText;

// The enumerator is written in lower case; the lookups keep the caller's spelling of it, so the
// expected instance ids built from this also start with "vmbus".
std::wstring HyperVHardwareId()
{
    return std::wstring(L"vmbus\\") + test::kHyperVNetworkDevice;
}

// The fixtures write plain lists; an empty one still reads as one empty entry.
std::vector<std::wstring> NameServersOf(const NetworkAdapterSpec& spec)
{
    std::vector<std::wstring> servers;
    // For example "a,b" gives {"a","b"}, so the expected view holds the name servers as separate
    // entries.
    boost::algorithm::split(servers, spec.ip.nameServers, boost::algorithm::is_any_of(L","));
    return servers;
}

test::interface_view_t InterfaceOf(const NetworkAdapterSpec& spec)
{
    // The fields follow interface_view_t's order, and each expected adapter carries exactly one
    // such interface.
    return {spec.guid,        spec.ip.dhcp,        spec.ip.addresses,  spec.ip.masks,
            spec.ip.gateways, NameServersOf(spec), spec.ip.winsServers};
}

adapter_view_t StandardView(const NetworkAdapterSpec& spec, std::int32_t slot, std::int32_t index)
{
    // Slot and index are passed in rather than read from the spec, because the listing derives
    // them from Enum and they differ by scenario: -1 wherever a lookup finds nothing.
    return {spec.guid,   spec.name,        spec.pnpInstanceId, slot, index, spec.description, L"Net", kClassText,
            spec.linked, spec.configFlags, {InterfaceOf(spec)}};
}

// With DHCP off, the store holds the first address, mask and gateway of the
// adapter's settings, and a Nano adapter has no others.
adapter_view_t NanoView(const NetworkAdapterSpec& spec, const std::wstring& pnpInstanceId, std::int32_t slot,
                        std::int32_t index)
{
    // The driver description takes the connection name's place, linked is false and the flags are
    // all ones. The instance id is passed in because a Nano PCI adapter has none (empty) while the
    // Nano Hyper-V adapter has one.
    return {spec.guid, spec.description, pnpInstanceId,      slot, index, L"net", L"net", kClassText,
            false,     0xFFFFFFFFu,      {InterfaceOf(spec)}};
}

std::vector<adapter_view_t> ListAdapters(const NetworkRegistryFixture& fixture)
{
    // A new configuration per call, so each listing reads the fixture as it stands at that moment.
    return test::ViewOf(registry::CRegistryNetworkConfiguration(test::ModelRoot(fixture)).GetAdapters());
}

// ---- the adapters of whole installations ------------------------------------------

NetworkAdapterSpec PciWithSlot(const wchar_t* guid, const std::wstring& name, const std::wstring& classIndex,
                               unsigned int device, DWORD slot)
{
    NetworkAdapterSpec spec = test::PciAdapter(guid, name, classIndex, device);
    // The UINumber written under the device's Enum key; it comes back as the adapter's slot, e.g.
    // 160 or 192 below.
    spec.uiNumber = slot;
    return spec;
}

NetworkAdapterSpec HyperV(const wchar_t* guid, const std::wstring& classIndex, const wchar_t* instance)
{
    NetworkAdapterSpec spec = test::HyperVAdapter(guid, L"vEthernet", classIndex, instance);
    // Slot 7 and index 1 are what the scenarios expect back through StandardView(hyperV, 7, 1).
    spec.uiNumber = 7;
    spec.instanceIndex = 1;
    return spec;
}

NetworkAdapterSpec NanoHyperV()
{
    NetworkAdapterSpec spec = test::NanoAdapter(kGuidA, L"0003", kInstanceA, 0x800A);
    // Expected back as index 2 with slot -1 in NanoView.
    spec.instanceIndex = 2;
    return spec;
}

// A PCI adapter kept the Nano way: its slot is found through "Driver".
NetworkAdapterSpec NanoPci()
{
    NetworkAdapterSpec spec = test::PciAdapter(kGuidB, L"", L"0004", 3);
    // Expected back as slot 33 with index -1 and an empty instance id.
    spec.netLuidIndex = 0x800B;
    spec.uiNumber = 33;
    return spec;
}

std::wstring NanoHyperVInstanceId()
{
    // The Nano listing reports the instance id with its leading "Enum\\" and the hardware id's
    // lower-case enumerator.
    return L"Enum\\" + HyperVHardwareId() + L"\\" + kInstanceA;
}

// One registry layout and the adapters the listing must return for it, in that order.
struct scenario_t {
    const char* name;
    std::function<void(NetworkRegistryFixture&)> build;
    std::vector<adapter_view_t> expected;
};

TEST(NetworkConfiguration, ListsTheAdaptersOfEachKindOfInstallation)
{
    const NetworkAdapterSpec first = PciWithSlot(kGuidA, L"Ethernet0", L"0001", 1, 160);
    // kGuidLowByte sorts first by its bytes, so this adapter is listed before first although it is
    // added after it.
    const NetworkAdapterSpec second = PciWithSlot(kGuidLowByte, L"Ethernet1", L"0002", 2, 192);
    const NetworkAdapterSpec hyperV = HyperV(kGuidB, L"0003", kInstanceB);
    // Found through the class entry's hardware id: the enumerator as the id
    // spells it, the device and instance as Enum names them.
    NetworkAdapterSpec hyperVByHardwareId = hyperV;
    // Only the instance id changes; slot and index still come from the spec's Enum keys.
    hyperVByHardwareId.pnpInstanceId = L"vmbus\\" + std::wstring(test::kHyperVNetworkDevice) + L"\\" + kInstanceB;

    const scenario_t scenarios[] = {
        {"standard, in the GUIDs' byte order",
         [&](NetworkRegistryFixture& f) {
             f.AddAdapter(first);
             f.AddAdapter(second);
         },
         {StandardView(second, 192, -1), StandardView(first, 160, -1)}},
        {"Nano",
         [&](NetworkRegistryFixture& f) {
             f.AddNanoAdapter(NanoHyperV());
             f.AddNanoAdapter(NanoPci());
         },
         {NanoView(NanoHyperV(), NanoHyperVInstanceId(), -1, 2), NanoView(NanoPci(), L"", 33, -1)}},
        {"standard and Nano: the standard adapters only",
         [&](NetworkRegistryFixture& f) {
             // Once any standard adapter is found, Nano class entries are not listed at all.
             f.AddNanoAdapter(NanoHyperV());
             f.AddAdapter(second);
         },
         {StandardView(second, 192, -1)}},
        {"neither", [](NetworkRegistryFixture&) {}, {}},
        {"connections without TCP/IP adapters: Nano",
         [&](NetworkRegistryFixture& f) {
             f.AddAdapter(first);
             // With its TCP/IP key gone the connection is not a standard adapter, so the listing
             // falls back to the Nano entries.
             f.DeleteKey(NetworkRegistryFixture::TcpipAdapterPath(first.guid));
             f.AddNanoAdapter(NanoPci());
         },
         {NanoView(NanoPci(), L"", 33, -1)}},
        {"Hyper-V",
         [&](NetworkRegistryFixture& f) {
             f.AddAdapter(hyperV);
             f.AddAdapter(first);
         },
         {StandardView(first, 160, -1), StandardView(hyperV, 7, 1)}},
        // Without "PnpInstanceID" and "DeviceInstanceId" only the VMBUS
        // hardware id leads to the device.
        {"Hyper-V found by its hardware id",
         [&](NetworkRegistryFixture& f) {
             f.AddAdapter(hyperV);
             f.AddAdapter(first);
             f.DeleteValue(NetworkRegistryFixture::ConnectionPath(hyperV.guid), L"PnpInstanceID");
             f.DeleteValue(NetworkRegistryFixture::ClassEntryPath(L"0003"), L"DeviceInstanceID");
         },
         {StandardView(first, 160, -1), StandardView(hyperVByHardwareId, -1, 1)}},
    };
    for (const scenario_t& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A fresh fixture per scenario keeps one layout's keys out of the next.
        NetworkRegistryFixture fixture;
        scenario.build(fixture);
        EXPECT_EQ(scenario.expected, ListAdapters(fixture));
    }
}

TEST(NetworkConfiguration, AMissingBaseKeyFailsTheListing)
{
    struct row_t {
        const char* what;
        std::function<void(NetworkRegistryFixture&)> build;
    };
    // Each row removes a key that the whole listing depends on; unlike a broken single adapter,
    // this fails the call instead of skipping or returning an empty list.
    const row_t rows[] = {
        {"Control\\Network",
         [](NetworkRegistryFixture& f) {
             f.AddNanoAdapter(NanoPci());
             f.DeleteKey(L"Control\\Network");
         }},
        {"Control\\Network beside whole adapters",
         [](NetworkRegistryFixture& f) {
             f.AddAdapter(test::PciAdapter(kGuidA, L"Ethernet0", L"0001"));
             f.DeleteKey(L"Control\\Network");
         }},
        {"TCP/IP adapters",
         [](NetworkRegistryFixture& f) {
             f.AddAdapter(test::PciAdapter(kGuidA, L"Ethernet0", L"0001"));
             f.DeleteKey(NetworkRegistryFixture::TcpipAdaptersPath());
         }},
        {"the class key on the Nano path", [](NetworkRegistryFixture& f) { f.DeleteKey(L"Control\\Class"); }},
    };
    // Keeps the warnings of the skipped adapters out of later tests' captures.
    test::LogCapture capture;
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        NetworkRegistryFixture fixture;
        row.build(fixture);
        // The call must raise the registry argument error and nothing else.
        EXPECT_EQ(test::OnlyMessage("ArgumentNull: registry"), test::ArgumentFailure([&] { ListAdapters(fixture); }));
    }
}

std::vector<std::string> LastLines(const test::LogCapture& capture, std::size_t count)
{
    const std::vector<std::string> lines = capture.Lines();
    return std::vector<std::string>(lines.end() - std::min(count, lines.size()), lines.end());
}

std::vector<std::string> SkippedAdapterWarning(const wchar_t* guid, const std::string& reason)
{
    // The warning names the adapter's GUID as UTF-8; the second line carries the message of the
    // error that stopped it.
    return {"         | WARN|Skipping network adapter " + strings::WideToUtf8(guid) + ": it cannot be read.",
            "         | >>  |" + reason};
}

// A connection left behind by a removed device: no instance id of its own,
// and a hardware id whose enumerator is gone from Enum.
TEST(NetworkConfiguration, AnAdapterThatCannotBeReadIsSkippedWithAWarning)
{
    test::LogCapture capture;
    const NetworkAdapterSpec first = PciWithSlot(kGuidLowByte, L"Ethernet0", L"0001", 1, 160);
    const NetworkAdapterSpec stale = HyperV(kGuidA, L"0003", kInstanceA);
    const NetworkAdapterSpec last = PciWithSlot(kGuidB, L"Ethernet1", L"0002", 2, 192);
    // stale lies between the other two by GUID byte order, so it is skipped in the middle of the
    // listing, not at an end.
    NetworkRegistryFixture fixture({first, stale, last});
    fixture.DeleteValue(NetworkRegistryFixture::ConnectionPath(stale.guid), L"PnpInstanceID");
    fixture.DeleteValue(NetworkRegistryFixture::ClassEntryPath(stale.classIndex), L"DeviceInstanceID");
    // With no instance id left, the hardware id search opens Enum\VMBUS, and its absence raises
    // the registry error that is logged for this adapter.
    fixture.DeleteKey(L"Enum\\VMBUS");

    EXPECT_EQ((std::vector<adapter_view_t>{StandardView(first, 160, -1), StandardView(last, 192, -1)}),
              ListAdapters(fixture));
    // The error is caught per adapter: the listing goes on, and the last log lines are its
    // warning.
    EXPECT_EQ(SkippedAdapterWarning(kGuidA, "ArgumentNull: registry"), LastLines(capture, 2));
    // Exactly one warning in the whole capture: the readable adapters log none.
    EXPECT_THAT(capture.Lines(), ::testing::Contains(::testing::HasSubstr("Skipping network adapter")).Times(1));
}

// Standard adapters that exist but cannot be read are no Nano system: their
// class entries must not come back as Nano adapters.
TEST(NetworkConfiguration, WhenEveryStandardAdapterIsSkippedTheListIsEmpty)
{
    test::LogCapture capture;
    const NetworkAdapterSpec stale = HyperV(kGuidA, L"0003", kInstanceA);
    NetworkRegistryFixture staleOnly({stale});
    staleOnly.DeleteValue(NetworkRegistryFixture::ConnectionPath(stale.guid), L"PnpInstanceID");
    staleOnly.DeleteValue(NetworkRegistryFixture::ClassEntryPath(stale.classIndex), L"DeviceInstanceID");
    staleOnly.DeleteKey(L"Enum\\VMBUS");
    // Empty rather than falling back to Nano, and with the skip warning logged.
    EXPECT_TRUE(ListAdapters(staleOnly).empty());
    EXPECT_EQ(SkippedAdapterWarning(kGuidA, "ArgumentNull: registry"), LastLines(capture, 2));

    // Without Control\Class the standard path lists nothing but does not fail, unlike the Nano
    // path in AMissingBaseKeyFailsTheListing.
    NetworkRegistryFixture noClassKey({test::PciAdapter(kGuidA, L"Ethernet0", L"0001")});
    noClassKey.DeleteKey(L"Control\\Class");
    EXPECT_TRUE(ListAdapters(noClassKey).empty());
}

// The fixture's root, whose class key does not open once: the second time,
// when the Nano connections have been listed from it and the first Nano
// adapter is being assembled. The registry can change like that between
// two reads of one listing.
class ClassKeyFailingOnceRoot : public registry::CRegistryKeyWrapper {
public:
    // Opens onto the fixture's real root, so every key but the failing class key reads normally.
    explicit ClassKeyFailingOnceRoot(const NetworkRegistryFixture& fixture)
        : CRegistryKeyWrapper(test::RootKey(fixture), false)
    {
    }

    boost::shared_ptr<registry::IRegistryKey> TryOpenSubKey(const std::wstring& path) override
    {
        // iequals matches the class path in any letter case, and the && keeps other paths from
        // advancing the count.
        if (boost::algorithm::iequals(path, NetworkRegistryFixture::ClassPath()) && ++classKeyOpens_ == 2)
            return boost::shared_ptr<registry::IRegistryKey>();
        return CRegistryKeyWrapper::TryOpenSubKey(path);
    }

    // Lets the test prove the class key was opened again after the failure.
    int ClassKeyOpens() const { return classKeyOpens_; }

private:
    // Counts opens of the class path only.
    int classKeyOpens_ = 0;
};

TEST(NetworkConfiguration, ANanoAdapterThatCannotBeReadIsSkippedWithAWarning)
{
    test::LogCapture capture;
    NetworkRegistryFixture fixture;
    fixture.AddNanoAdapter(NanoHyperV());
    fixture.AddNanoAdapter(NanoPci());
    // Passed straight to the configuration, bypassing test::ModelRoot, so its TryOpenSubKey
    // override is the one used.
    const auto root = boost::make_shared<ClassKeyFailingOnceRoot>(fixture);

    // NanoHyperV (kGuidA) is the adapter assembled when the second open fails; NanoPci is still
    // read and listed.
    EXPECT_EQ(std::vector<adapter_view_t>{NanoView(NanoPci(), L"", 33, -1)},
              test::ViewOf(registry::CRegistryNetworkConfiguration(root).GetAdapters()));
    // More than two opens show that the listing opened the class key again for the next adapter
    // instead of stopping.
    EXPECT_GT(root->ClassKeyOpens(), 2);
    EXPECT_EQ(SkippedAdapterWarning(kGuidA, "ArgumentNull: registry"), LastLines(capture, 2));
    EXPECT_THAT(capture.Lines(), ::testing::Contains(::testing::HasSubstr("Skipping network adapter")).Times(1));
}

TEST(NetworkConfiguration, EveryCallReadsTheRegistryAgain)
{
    NetworkRegistryFixture fixture({PciWithSlot(kGuidA, L"Ethernet0", L"0001", 1, 160)});
    registry::CRegistryNetworkConfiguration configuration(test::ModelRoot(fixture));
    // Reused below: the same object must see an adapter added after this call.
    const auto before = configuration.GetAdapters();
    ASSERT_EQ(1u, before.size());

    const NetworkAdapterSpec added = PciWithSlot(kGuidB, L"Ethernet1", L"0002", 2, 192);
    fixture.AddAdapter(added);
    const auto after = configuration.GetAdapters();
    ASSERT_EQ(2u, after.size());
    // The added adapter, kGuidB, comes after kGuidA here.
    EXPECT_EQ(StandardView(added, 192, -1), test::ViewOf(*after[1]));
    // Adapters from the earlier call still answer their connection name after the second call.
    EXPECT_EQ(L"Ethernet0", before[0]->GetConnectionName());
}

// ---- which connections become adapters -------------------------------------------

class StandardAdaptersTest : public ::testing::Test {
protected:
    // The members are initialized in declaration order, so first_ and second_ exist before
    // fixture_ is built from them.
    StandardAdaptersTest()
        : first_(PciWithSlot(kGuidA, L"Ethernet0", L"0001", 1, 160)),
          second_(PciWithSlot(kGuidB, L"Ethernet1", L"0002", 2, 192)),
          fixture_({first_, second_})
    {
    }

    std::vector<adapter_view_t> List() const { return ListAdapters(fixture_); }

    const NetworkAdapterSpec first_;
    const NetworkAdapterSpec second_;
    NetworkRegistryFixture fixture_;
};

TEST_F(StandardAdaptersTest, TwoConnectionsDifferingInData1ComeOut256First)
{
    // Data1 is stored little-endian: 1 gives bytes 01 00 00 00 and 256 gives 00 01 00 00; compared
    // byte by byte, 00 is below 01, so 256 comes first.
    NetworkRegistryFixture fixture({test::PciAdapter(kData1One, L"one", L"0001", 1),
                                    test::PciAdapter(kData1TwoFiftySix, L"two fifty-six", L"0002", 2)});
    const auto adapters = ListAdapters(fixture);
    ASSERT_EQ(2u, adapters.size());
    EXPECT_EQ(kData1TwoFiftySix, adapters[0].guid);
    EXPECT_EQ(kData1One, adapters[1].guid);
}

TEST_F(StandardAdaptersTest, ConnectionsThatLackTheirPartsAreLeftOut)
{
    using change_t = std::function<void(NetworkRegistryFixture&)>;
    // Every row breaks only the first adapter; second must still come back unchanged.
    const std::wstring connection = NetworkRegistryFixture::ConnectionPath(kGuidA);
    const std::wstring classEntry = NetworkRegistryFixture::ClassEntryPath(L"0001");
    const std::pair<const char*, change_t> rows[] = {
        {"an empty name", [&](NetworkRegistryFixture& f) { f.SetString(connection, L"Name", L""); }},
        {"no name", [&](NetworkRegistryFixture& f) { f.DeleteValue(connection, L"Name"); }},
        {"no device",
         [&](NetworkRegistryFixture& f) { f.DeleteKey(NetworkRegistryFixture::EnumPath(first_.pnpInstanceId)); }},
        {"no device interface",
         [&](NetworkRegistryFixture& f) {
             f.DeleteKey(NetworkRegistryFixture::DeviceInterfacePath(first_.pnpInstanceId));
         }},
        {"no instance id anywhere",
         [&](NetworkRegistryFixture& f) {
             // All routes to an instance id removed: the connection's own, the class entry's, and
             // both hardware ids.
             f.DeleteValue(connection, L"PnpInstanceID");
             f.DeleteValue(classEntry, L"DeviceInstanceID");
             f.DeleteValue(classEntry, L"MatchingDeviceId");
             f.DeleteValue(classEntry, L"ComponentId");
         }},
        {"no class entry and no instance id",
         [&](NetworkRegistryFixture& f) {
             f.DeleteValue(connection, L"PnpInstanceID");
             f.DeleteKey(classEntry);
         }},
        {"no TCP/IP adapter",
         [&](NetworkRegistryFixture& f) { f.DeleteKey(NetworkRegistryFixture::TcpipAdapterPath(kGuidA)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        // A fresh fixture per row, so each change is tested alone.
        NetworkRegistryFixture fixture({first_, second_});
        row.second(fixture);
        EXPECT_EQ(std::vector<adapter_view_t>{StandardView(second_, 192, -1)}, ListAdapters(fixture));
    }
}

// The adapter answers the instance id it was found by, so that a mapping by
// instance id finds it too.
TEST_F(StandardAdaptersTest, WithoutPnpInstanceIdTheClassEntryLeadsToTheDevice)
{
    fixture_.DeleteValue(NetworkRegistryFixture::ConnectionPath(kGuidA), L"PnpInstanceID");
    // The class entry's DeviceInstanceID names the same instance, so the view is identical to the
    // untouched one.
    EXPECT_EQ((std::vector<adapter_view_t>{StandardView(first_, 160, -1), StandardView(second_, 192, -1)}), List());
}

TEST_F(StandardAdaptersTest, AClassEntryWithoutDeviceInstanceIdGivesNoSlot)
{
    fixture_.DeleteValue(NetworkRegistryFixture::ClassEntryPath(L"0001"), L"DeviceInstanceID");
    // The adapter is still listed, only with slot -1; its instance id still comes from the
    // connection.
    EXPECT_EQ((std::vector<adapter_view_t>{StandardView(first_, -1, -1), StandardView(second_, 192, -1)}), List());
}

// Without "UINumber" of its own, an adapter takes that of the first sibling
// instance whose name begins with its instance, in any letter case, also
// where several adapters of the listing share the device key.
TEST_F(StandardAdaptersTest, WithoutItsOwnUINumberASiblingWhoseNameBeginsWithTheInstanceGivesTheSlot)
{
    // The device key: the instance id without its last component.
    const std::wstring device = first_.pnpInstanceId.substr(0, first_.pnpInstanceId.rfind(L'\\'));
    fixture_.DeleteValue(NetworkRegistryFixture::EnumPath(first_.pnpInstanceId), L"UINumber");
    fixture_.DeleteValue(NetworkRegistryFixture::EnumPath(second_.pnpInstanceId), L"UINumber");
    // "-b" and "-c" both begin with first_'s instance in another letter case; "-b" sorts first, so
    // first_ gets 77, not 78.
    fixture_.SetDword(NetworkRegistryFixture::EnumPath(device + L"\\4&3ad87e0a&0&0001-b"), L"UINumber", 77);
    fixture_.SetDword(NetworkRegistryFixture::EnumPath(device + L"\\4&3ad87e0a&0&0001-c"), L"UINumber", 78);
    fixture_.SetDword(NetworkRegistryFixture::EnumPath(device + L"\\4&3AD87E0A&0&0002x"), L"UINumber", 88);
    // Begins with neither instance, so its 99 is never taken.
    fixture_.SetDword(NetworkRegistryFixture::EnumPath(device + L"\\4&3AD87E0A&0&0003"), L"UINumber", 99);
    // second_ takes 88 from "0002x", whose name begins with its instance.
    EXPECT_EQ((std::vector<adapter_view_t>{StandardView(first_, 77, -1), StandardView(second_, 88, -1)}), List());

    fixture_.DeleteKey(NetworkRegistryFixture::EnumPath(device + L"\\4&3ad87e0a&0&0001-b"));
    fixture_.DeleteKey(NetworkRegistryFixture::EnumPath(device + L"\\4&3ad87e0a&0&0001-c"));
    fixture_.DeleteKey(NetworkRegistryFixture::EnumPath(device + L"\\4&3AD87E0A&0&0002x"));
    // Only "0003" is left and it matches neither instance, so both slots are -1.
    EXPECT_EQ((std::vector<adapter_view_t>{StandardView(first_, -1, -1), StandardView(second_, -1, -1)}), List());
}

// The index is searched by hardware id, not by the adapter's own instance:
// adapters of one model share the first instance's index.
TEST_F(StandardAdaptersTest, TheInstanceIndexFollowsTheHardwareId)
{
    fixture_.SetDword(NetworkRegistryFixture::DeviceParametersPath(first_.pnpInstanceId), L"InstanceIndex", 5);
    fixture_.SetDword(NetworkRegistryFixture::DeviceParametersPath(second_.pnpInstanceId), L"InstanceIndex", 6);
    const auto adapters = List();
    ASSERT_EQ(2u, adapters.size());
    EXPECT_EQ(5, adapters[0].instanceIndex);
    // Both PCI adapters share one device key, so the search by their hardware id stops at first_'s
    // instance and its 5; second_'s 6 is never read.
    EXPECT_EQ(5, adapters[1].instanceIndex);
}

TEST_F(StandardAdaptersTest, ANanoEntryWithoutADriverDescriptionIsLeftOut)
{
    NetworkRegistryFixture fixture;
    fixture.AddNanoAdapter(NanoHyperV());
    fixture.AddNanoAdapter(NanoPci());
    // Entry 0003 is NanoHyperV's; an empty DriverDesc drops it without failure, while NanoPci is
    // still listed.
    fixture.SetString(NetworkRegistryFixture::ClassEntryPath(L"0003"), L"DriverDesc", L"");
    EXPECT_EQ(std::vector<adapter_view_t>{NanoView(NanoPci(), L"", 33, -1)}, ListAdapters(fixture));
}

// ---- the searches below Enum ------------------------------------------------------

class EnumSearchTest : public ::testing::Test {
protected:
    EnumSearchTest()
        : first_(PciWithSlot(kGuidA, L"Ethernet0", L"0001", 1, 160)),
          second_(PciWithSlot(kGuidB, L"Ethernet1", L"0002", 2, 192)),
          hyperV_(HyperV(kGuidLowByte, L"0003", kInstanceA)),
          fixture_({first_, second_, hyperV_})
    {
    }

    // "PCI\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01"
    std::wstring PciDevice() const { return first_.pnpInstanceId.substr(0, first_.pnpInstanceId.rfind(L'\\')); }

    const NetworkAdapterSpec first_;
    const NetworkAdapterSpec second_;
    const NetworkAdapterSpec hyperV_;
    NetworkRegistryFixture fixture_;
    // Declared after fixture_, so it is built over an already populated registry.
    test::ConfigurationProbe probe_{test::ModelRoot(fixture_)};
};

TEST_F(EnumSearchTest, DeviceInstanceByHardwareId)
{
    // Sorts before the SUBSYS key and has no instance.
    fixture_.CreateKey(L"Enum\\PCI\\VEN_8086&DEV_100F&AAAA");
    const std::pair<std::wstring, std::wstring> rows[] = {
        {L"pci\\ven_8086&dev_100f", L"pci\\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01\\4&3AD87E0A&0&0001"},
        {L"PCI\\VEN_8086&DEV_100F&SUBSYS", L"PCI\\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01\\4&3AD87E0A&0&0001"},
        {HyperVHardwareId(), HyperVHardwareId() + L"\\" + kInstanceA},
        {L"pci\\ven_8086&dev_1000", L""},
        {L"pci\\ven_8086.dev_100f", L""},
        {L"*msloop", L""},
        {L"pci\\", L""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.second, probe_.FindDeviceInstanceByHardwareId(row.first)) << strings::WideToUtf8(row.first);

    // ROOT has no enumerator key here, so the search fails with the registry error instead of
    // returning empty.
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: registry"),
              test::ArgumentFailure([&] { probe_.FindDeviceInstanceByHardwareId(L"ROOT\\*msloop"); }));
}

TEST_F(EnumSearchTest, PciSlotNumberFromInstanceId)
{
    // Created without UINumber, and it sorts before 0001.
    fixture_.CreateKey(L"Enum\\PCI\\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01\\4&3AD87E0A&0&0000");
    const std::pair<std::wstring, std::int32_t> rows[] = {
        {first_.pnpInstanceId, 160},
        {second_.pnpInstanceId, 192},
        {L"pci\\ven_8086&dev_100f&subsys_075015ad&rev_01\\4&3ad87e0a&0&0002", 192},
        // A prefix: 0000 has no UINumber, 0001 comes next.
        {PciDevice() + L"\\4&3AD87E0A&0&000", 160},
        {hyperV_.pnpInstanceId, 7},
        {PciDevice() + L"\\4&3AD87E0A&0&0000", -1},
        {PciDevice() + L"\\5&0", -1},
        {PciDevice() + L"\\4&3AD87E0A&0&000?", -1},
        {PciDevice(), -1},
        {L"PCI", -1},
        {L"", -1},
        {L"ROOT\\NET\\0000", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.second, probe_.PciSlotNumberFromInstanceId(row.first)) << strings::WideToUtf8(row.first);
}

TEST_F(EnumSearchTest, LookupPciSlotNumberGoesByTheClassEntry)
{
    // The GUID leads to the connection's class entry, whose DeviceInstanceID gives the instance
    // and its UINumber.
    EXPECT_EQ(160, probe_.LookupPciSlotNumber(test::ToGuid(kGuidA)));
    EXPECT_EQ(7, probe_.LookupPciSlotNumber(test::ToGuid(kGuidLowByte)));
    // No connection with this GUID exists, so -1.
    EXPECT_EQ(-1, probe_.LookupPciSlotNumber(test::ToGuid(kData1One)));
    // The connection's own instance id is not consulted.
    fixture_.DeleteValue(NetworkRegistryFixture::ClassEntryPath(L"0002"), L"DeviceInstanceID");
    // -1 although the connection still holds its PnpInstanceID.
    EXPECT_EQ(-1, probe_.LookupPciSlotNumber(test::ToGuid(kGuidB)));
}

TEST_F(EnumSearchTest, PciSlotNumberFromDriver)
{
    const std::wstring pci = L"pci\\ven_8086&dev_100f";
    // A second device key of the same prefix, sorted first, whose instance
    // names the same class entry but has no slot.
    fixture_.SetString(L"Enum\\PCI\\VEN_8086&DEV_100F&AAAA\\1", L"Driver", NetworkRegistryFixture::DriverKey(L"0002"));
    struct row_t {
        std::wstring hardwareId;
        std::wstring driver;
        std::int32_t expected;
    };
    const row_t rows[] = {
        {pci, NetworkRegistryFixture::DriverKey(L"0001"), 160},
        {pci, NetworkRegistryFixture::DriverKey(L"0002"), 192},
        {L"PCI\\VEN_8086&DEV_100F", L"{4D36E972-E325-11CE-BFC1-08002BE10318}\\0002", 192},
        {HyperVHardwareId(), NetworkRegistryFixture::DriverKey(L"0003"), 7},
        {HyperVHardwareId(), NetworkRegistryFixture::DriverKey(L"0001"), -1},
        {pci, NetworkRegistryFixture::DriverKey(L"0009"), -1},
        {pci, L"", -1},
        {L"pci", NetworkRegistryFixture::DriverKey(L"0001"), -1},
        {L"", NetworkRegistryFixture::DriverKey(L"0001"), -1},
        {L"ROOT\\*msloop", NetworkRegistryFixture::DriverKey(L"0001"), -1},
    };
    for (const row_t& row : rows) {
        EXPECT_EQ(row.expected, probe_.PciSlotNumberFromDriver(row.hardwareId, row.driver))
            << strings::WideToUtf8(row.hardwareId) << " " << strings::WideToUtf8(row.driver);
    }
}

TEST_F(EnumSearchTest, InstanceIndexFromHardwareId)
{
    fixture_.SetDword(NetworkRegistryFixture::DeviceParametersPath(second_.pnpInstanceId), L"InstanceIndex", 6);
    const std::pair<std::wstring, std::int32_t> rows[] = {
        // The first instance has "Device Parameters" without the value.
        {L"pci\\ven_8086&dev_100f", 6},  {HyperVHardwareId(), 1}, {L"VMBUS\\{F8615163", 1},
        {L"pci\\ven_8086&dev_1000", -1}, {L"*msloop", -1},        {L"", -1},
        {L"ROOT\\*msloop", -1},
    };
    // Created before the loop runs, so the search meets first_'s instance without the value and
    // goes on to second_'s 6.
    fixture_.CreateKey(NetworkRegistryFixture::DeviceParametersPath(first_.pnpInstanceId));
    for (const auto& row : rows)
        EXPECT_EQ(row.second, probe_.InstanceIndexFromHardwareId(row.first)) << strings::WideToUtf8(row.first);
}

TEST_F(EnumSearchTest, LookupInstanceIndexTriesTheMatchingThenTheComponentId)
{
    // The matching and component ids of entry 0003 are equal here, so both entries are the Hyper-V
    // id.
    EXPECT_EQ((std::vector<std::wstring>{HyperVHardwareId(), HyperVHardwareId()}),
              probe_.GetHardwareIds(test::ToGuid(kGuidLowByte)));
    EXPECT_EQ(1, probe_.LookupInstanceIndex(test::ToGuid(kGuidLowByte)));

    const std::wstring entry = NetworkRegistryFixture::ClassEntryPath(L"0003");
    fixture_.SetString(entry, L"MatchingDeviceId", L"vmbus\\{00000000-0000-0000-0000-000000000000}");
    // The matching id now finds no device, so the component id gives the index.
    EXPECT_EQ(1, probe_.LookupInstanceIndex(test::ToGuid(kGuidLowByte)));
    fixture_.SetString(entry, L"ComponentId", L"");
    // An empty component id is dropped from the list, leaving only the matching id.
    EXPECT_EQ(std::vector<std::wstring>{L"vmbus\\{00000000-0000-0000-0000-000000000000}"},
              probe_.GetHardwareIds(test::ToGuid(kGuidLowByte)));
    EXPECT_EQ(-1, probe_.LookupInstanceIndex(test::ToGuid(kGuidLowByte)));
    // No connection with this GUID, so no class entry and no ids.
    EXPECT_TRUE(probe_.GetHardwareIds(test::ToGuid(kData1One)).empty());
    EXPECT_EQ(-1, probe_.LookupInstanceIndex(test::ToGuid(kData1One)));
}

TEST_F(EnumSearchTest, ResolvePnpInstanceIdPrefersTheConnection)
{
    registry::CRegistryNetworkConnection connection;
    connection.PnpInstanceID.Set(L"given");
    // A non-empty value on the connection is returned as is, without a lookup in Enum.
    EXPECT_EQ(L"given", probe_.ResolvePnpInstanceId(test::ToGuid(kGuidA), connection));
    connection.PnpInstanceID.Set(L"");
    // Empty on the connection, so the class entry's DeviceInstanceID is used.
    EXPECT_EQ(first_.pnpInstanceId, probe_.ResolvePnpInstanceId(test::ToGuid(kGuidA), connection));
    EXPECT_EQ(L"", probe_.ResolvePnpInstanceId(test::ToGuid(kData1One), connection));

    fixture_.DeleteValue(NetworkRegistryFixture::ClassEntryPath(L"0003"), L"DeviceInstanceID");
    // Without DeviceInstanceID the hardware id search gives the instance, spelled with the id's
    // lower-case enumerator.
    EXPECT_EQ(HyperVHardwareId() + L"\\" + kInstanceA,
              probe_.ResolvePnpInstanceId(test::ToGuid(kGuidLowByte), connection));
    // The component id when the matching id finds no device.
    fixture_.SetString(NetworkRegistryFixture::ClassEntryPath(L"0003"), L"MatchingDeviceId", L"vmbus\\none");
    EXPECT_EQ(HyperVHardwareId() + L"\\" + kInstanceA,
              probe_.ResolvePnpInstanceId(test::ToGuid(kGuidLowByte), connection));
    fixture_.SetString(NetworkRegistryFixture::ClassEntryPath(L"0003"), L"ComponentId", L"vmbus\\none");
    // Neither hardware id finds a device, so the result is empty.
    EXPECT_EQ(L"", probe_.ResolvePnpInstanceId(test::ToGuid(kGuidLowByte), connection));
}

}  // namespace
