// The whole network configuration command over a registry written by the
// network registry fixture. A stop is requested before most runs: the wait
// still reads the registry once, and the final pause is then skipped.

#include "toolssvc/commands/command_factory.h"
#include "toolssvc/commands/config_adapters_command.h"

#include "fake_adapter.h"
#include "framework/win/event.h"
#include "support/log_capture.h"
#include "support/network_registry_fixture.h"
#include "support/program_doubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <thread>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Not;
using toolssvc::CNetworkMapping;
using steady = std::chrono::steady_clock;

// The two adapters of the fixture below are told apart by these GUIDs: kGuidA is Ethernet0 on slot
// 3 and kGuidB is Ethernet1 on slot 4.
const wchar_t kGuidA[] = L"{3f1a9c2e-5b7d-4e2f-8a1b-0c9d8e7f6a5b}";
const wchar_t kGuidB[] = L"{8d0c6b4a-2e1f-4a3b-9c8d-7e6f5a4b3c2d}";

// Builds a PCI adapter through the registry fixture and then overrides its uiNumber with the slot.
// The tests read that value back as the adapter's PCI slot: the adapter built with slot 4 is
// logged as "PciSlotNumber 4" and is the one BySlot(4) configures.
test::NetworkAdapterSpec Adapter(const wchar_t* guid, const wchar_t* name, const wchar_t* classIndex,
                                 unsigned int device, DWORD slot)
{
    test::NetworkAdapterSpec adapter = test::PciAdapter(guid, name, classIndex, device);
    adapter.uiNumber = slot;
    return adapter;
}

// A static mapping by slot with one IPv4 entry that has a gateway and no DNS servers. Once
// configured it yields three netsh calls for the connection: one "set address" and the two DNS
// deletes, which is what the CallsFor(...) == 3 checks count.
CNetworkMapping BySlot(std::uint32_t slot)
{
    CNetworkMapping mapping;
    mapping.PciSlotNumber = slot;
    mapping.IsDhcp = false;
    mapping.addresses = std::vector<toolssvc::SNetworkAddress>{{L"10.0.0.5", L"255.255.255.0", L"10.0.0.1"}};
    return mapping;
}

CNetworkMapping ByInstanceId(const std::wstring& instanceId)
{
    CNetworkMapping mapping;
    mapping.DeviceInstanceId = instanceId;
    mapping.DnsServers = std::vector<std::wstring>{L"10.0.0.2"};
    return mapping;
}

// Each test gets a fresh registry with two adapters, a stop event, doubles that record the
// programs started and a capture of the log. command_ is a configuring command (waitOnly false)
// wired to that registry.
class ConfigAdaptersCommandTest : public ::testing::Test {
protected:
    ConfigAdaptersCommandTest()
    {
        // The event starts unsignalled: the first test never signals it and takes the full final
        // pause.
        win::CreateUnnamedEvent(context_.stopEvent, true);
        command_ = Make(false);
    }

    boost::shared_ptr<toolssvc::CConfigAdaptersCommand> Make(bool waitOnly)
    {
        auto command = toolssvc::CConfigAdaptersCommand::Create(context_, waitOnly);
        // The provider opens a new key on registry_ at every call rather than once here, so values
        // a test writes into registry_ after construction are still read by Execute.
        command->SetControlSetProvider([this] {
            return boost::make_shared<registry::RegistryKey>(registry_.OpenRoot(),
                                                             test::NetworkRegistryFixture::kReadAccess);
        });
        command->SetIpv6AddressesProvider([] { return std::vector<io::net::local_address_t>(); });
        return command;
    }

    // networkMappings is optional: WaitOnlyAndMissingMappingsConfigureNothing sets it to
    // boost::none to reach the no-mappings path.
    void SetMappings(std::vector<CNetworkMapping> mappings) { context_.spec.networkMappings = std::move(mappings); }

    void RequestStop() { win::SignalEvent(context_.stopEvent); }

    // Matches a whole captured line, the "tools    |" prefix included, so a line that only
    // contains the text doesn't count.
    bool Logged(const std::string& line) const
    {
        const auto lines = log_.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Calls of the doubles whose command line names the connection.
    std::size_t CallsFor(const std::string& name) const
    {
        // Quoting the name makes "Ethernet1" match name="Ethernet1" but not a longer name that
        // starts with it, such as Ethernet10.
        const auto calls = doubles_.Calls();
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
            return call.find("\"" + name + "\"") != std::string::npos;
        });
    }

    // Declared before command_, the doubles and the log capture are constructed before the
    // constructor body makes the command, and they are destroyed after it.
    test::program_doubles_t doubles_;
    test::LogCapture log_;
    // Ethernet0 has class index 0001, device 0 and slot 3; Ethernet1 has class index 0002, device
    // 1 and slot 4.
    test::NetworkRegistryFixture registry_{
        {Adapter(kGuidA, L"Ethernet0", L"0001", 0, 3), Adapter(kGuidB, L"Ethernet1", L"0002", 1, 4)}};
    toolssvc::CCommandContext context_;
    boost::shared_ptr<toolssvc::CConfigAdaptersCommand> command_;
};

TEST_F(ConfigAdaptersCommandTest, ConfiguresTheAdapterOfTheSlotAndPausesAtTheEnd)
{
    SetMappings({BySlot(4)});
    // A name left from an earlier run must be dropped: afterwards the list holds only Ethernet1,
    // so Execute replaces the list instead of appending to it.
    context_.configuredConnectionNames = {L"stale"};
    // No stop is requested, so after configuring, the command takes its final pause, which the
    // elapsed-time check bounds from below.
    const auto start = steady::now();
    command_->Execute();
    EXPECT_GE(steady::now() - start, std::chrono::milliseconds(4500));

    // Without a configured timeout, the wait is logged as 600 s with 10 s retries.
    EXPECT_TRUE(Logged("tools    |   Waiting for network adapters (600s with RetryInterval=10s)"));
    EXPECT_TRUE(Logged("tools    |     Correct network mappings count: 1"));
    EXPECT_TRUE(Logged("tools    |   Waiting for network adapters ok: found 2 adapters"));
    EXPECT_TRUE(Logged("tools    |       Adapter found with pciSlotNumber == 4"));
    EXPECT_TRUE(Logged("tools    | ---->Network configuration process ok."));
    const auto lines = log_.Lines();
    EXPECT_THAT(lines, Contains(EndsWith("|   Adapter #1")));
    EXPECT_THAT(lines, Contains(EndsWith("|   \tPciSlotNumber        3")));
    EXPECT_THAT(lines, Contains(EndsWith("|   \tPciSlotNumber        4")));
    EXPECT_THAT(lines, Contains(EndsWith("|   \tConnection:          Ethernet1")));
    EXPECT_THAT(lines, Contains(EndsWith("|   \t\tIPs:                 192.168.10.11")));

    // The mapping has no DNS servers, so after the address is set, both DNS families are only
    // cleared.
    EXPECT_THAT(doubles_.Calls(),
                ElementsAre("netsh interface ipv4 set address source=static name=\"Ethernet1\" address=10.0.0.5 "
                            "mask=255.255.255.0 gateway=10.0.0.1",
                            "netsh interface ipv4 delete dnsservers name=\"Ethernet1\" all",
                            "netsh interface ipv6 delete dnsservers name=\"Ethernet1\" all"));
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"Ethernet1"));
}

TEST_F(ConfigAdaptersCommandTest, FindsAnAdapterByAPartOfItsInstanceIdInAnyCase)
{
    // The timeout is logged as given. Because the stop is already requested, the wait still ends
    // after one read.
    context_.spec.waitAdaptersTimeout = 5000000;
    // The text is in lower case while the adapter's id is logged in upper case, so the match
    // ignores case.
    SetMappings({ByInstanceId(L"pci\\ven_8086&dev_100f&subsys_075015ad&rev_01\\4&3ad87e0a&0&0001")});
    RequestStop();
    command_->Execute();
    EXPECT_TRUE(Logged("tools    |   Waiting for network adapters (5000000s with RetryInterval=10s)"));
    EXPECT_TRUE(
        Logged("tools    |       Adapter found with InstanceID == "
               "'PCI\\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01\\4&3AD87E0A&0&0001'"));
    EXPECT_EQ(3u, CallsFor("Ethernet1"));
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"Ethernet1"));
}

// Windows leaves "PnpInstanceID" out of some connections; the class entry
// still names the device, and a mapping by instance id must find it there.
TEST_F(ConfigAdaptersCommandTest, FindsAnAdapterByTheInstanceIdOfItsClassEntry)
{
    // Only Ethernet1 lacks the id in its connection entry; Ethernet0 keeps it, so the search must
    // still pick Ethernet1 out of two adapters.
    test::NetworkAdapterSpec hidden = Adapter(kGuidB, L"Ethernet1", L"0002", 1, 4);
    hidden.connectionNamesDevice = false;
    // A local fixture replaces registry_ for this test. The provider captures it by reference,
    // which holds because Execute runs before it goes out of scope.
    test::NetworkRegistryFixture registry({Adapter(kGuidA, L"Ethernet0", L"0001", 0, 3), hidden});
    command_->SetControlSetProvider([&registry] {
        return boost::make_shared<registry::RegistryKey>(registry.OpenRoot(),
                                                         test::NetworkRegistryFixture::kReadAccess);
    });
    // Only the trailing part of the id is given, so the match is by part.
    SetMappings({ByInstanceId(L"4&3ad87e0a&0&0001")});
    RequestStop();
    command_->Execute();
    EXPECT_TRUE(Logged("tools    |   Waiting for network adapters ok: found 2 adapters"));
    // The table still shows the full id, read through the class entry.
    EXPECT_THAT(log_.Lines(), Contains(EndsWith("|   \tPnpInstanceId:       "
                                                "PCI\\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01\\4&3AD87E0A&0&0001")));
    EXPECT_TRUE(
        Logged("tools    |       Adapter found with InstanceID == "
               "'PCI\\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01\\4&3AD87E0A&0&0001'"));
    // The configure line quotes the mapping's own text, while the found line quotes the adapter's
    // full id.
    EXPECT_TRUE(Logged("tools    |   Trying to configure adapter with 'InstanceId == 4&3ad87e0a&0&0001' ok."));
    // The mapping has no addresses, so no address call is made; DNS is cleared and then the one
    // server is added.
    EXPECT_THAT(doubles_.Calls(),
                ElementsAre("netsh interface ipv4 delete dnsservers name=\"Ethernet1\" all",
                            "netsh interface ipv6 delete dnsservers name=\"Ethernet1\" all",
                            "netsh interface ipv4 add dnsservers name=\"Ethernet1\" address=10.0.0.2 validate=no"));
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"Ethernet1"));
}

TEST_F(ConfigAdaptersCommandTest, MappingsWithBothOrNeitherParameterAreSkipped)
{
    // Slot 3 plus an instance id is refused, and the default mapping names neither; only the third
    // mapping is counted as correct.
    CNetworkMapping both = BySlot(3);
    both.DeviceInstanceId = L"PCI";
    SetMappings({both, CNetworkMapping(), BySlot(3)});
    RequestStop();
    command_->Execute();
    EXPECT_TRUE(Logged("tools    |     Correct network mappings count: 1"));
    EXPECT_TRUE(
        Logged("tools    | ERR |Mapping simultaneously by two parameters ('pciSlotNumber' and "
               "'deviceInstanceId') is not supported."));
    EXPECT_TRUE(Logged("tools    | ERR |Non of the 'pciSlotNumber' or 'deviceInstanceId' parameters are specified."));
    // A refused mapping still gets its own "Failed" line. It is described by its slot when both
    // parameters are given and by a placeholder when neither is.
    EXPECT_TRUE(Logged("tools    |   Trying to configure adapter with 'pciSlotNumber == 3' Failed."));
    EXPECT_TRUE(Logged("tools    |   Trying to configure adapter with 'Mapping parameter doesn't specified' Failed."));
    EXPECT_TRUE(Logged("tools    |   Trying to configure adapter with 'pciSlotNumber == 3' ok."));
    // Only the valid mapping reaches Ethernet0, so Ethernet0 is configured once and named once.
    EXPECT_EQ(3u, CallsFor("Ethernet0"));
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"Ethernet0"));
}

TEST_F(ConfigAdaptersCommandTest, StopEndsTheWaitAtOnceAndSkipsThePause)
{
    // No adapter has slot 9: the wait would retry after 10 s, and the pause
    // would take 5 s.
    SetMappings({BySlot(9)});
    const auto start = steady::now();
    // A second thread signals the stop 300 ms in, while Execute is waiting; it is joined before
    // anything is asserted.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RequestStop();
    });
    command_->Execute();
    stopper.join();
    // Under 4 s shows that both the 10 s retry and the 5 s pause were cut short.
    EXPECT_LT(steady::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(Logged("tools    |   Waiting for network adapters (600s with RetryInterval=10s) Failed."));
    EXPECT_TRUE(Logged("tools    |       No adapters found with pciSlotNumber == 9"));
    // The missing adapter makes the wait fail, yet the overall process is still logged as ok, and
    // no program is run.
    EXPECT_TRUE(Logged("tools    | ---->Network configuration process ok."));
    EXPECT_THAT(doubles_.Calls(), IsEmpty());
}

TEST_F(ConfigAdaptersCommandTest, AdaptersFoundBeforeAStopAreConfigured)
{
    // The stop makes the wait give up on slot 9 after one read, yet slot 3, found in that read, is
    // configured.
    SetMappings({BySlot(9), BySlot(3)});
    RequestStop();
    command_->Execute();
    EXPECT_TRUE(Logged("tools    |   Waiting for network adapters (600s with RetryInterval=10s) Failed."));
    EXPECT_EQ(3u, CallsFor("Ethernet0"));
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"Ethernet0"));
}

TEST_F(ConfigAdaptersCommandTest, UnreadableAdapterFieldsDoNotEndTheCommand)
{
    const test::NetworkAdapterSpec first = Adapter(kGuidA, L"Ethernet0", L"0001", 0, 3);
    // Each adapter gets one unreadable value: the first its ClassGUID in the device's enum entry,
    // the second its IpConfig list, which names an interface path with no GUID.
    registry_.SetString(test::NetworkRegistryFixture::EnumPath(first.pnpInstanceId), L"ClassGUID", L"");
    registry_.SetMultiString(test::NetworkRegistryFixture::TcpipAdapterPath(kGuidB), L"IpConfig",
                             {L"Tcpip\\Parameters\\Interfaces\\not-a-guid"});
    SetMappings({BySlot(3), BySlot(4)});
    RequestStop();
    command_->Execute();
    const auto lines = log_.Lines();
    // Unreadable fields show as "n/a" in the table instead of ending the command.
    EXPECT_THAT(lines, Contains(EndsWith("|   \tClassId:             n/a")));
    EXPECT_THAT(lines, Contains(EndsWith("|   \tInterfaces:          n/a")));
    // One warning is expected for each adapter that had an unreadable field.
    EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("WARN|Some fields of adapter #") != std::string::npos;
              }));
    EXPECT_EQ(3u, CallsFor("Ethernet0"));
    EXPECT_EQ(3u, CallsFor("Ethernet1"));
    // Both adapters are still configured, in mapping order.
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"Ethernet0", L"Ethernet1"));
}

TEST_F(ConfigAdaptersCommandTest, ZeroWaitReadsNothingAndConfiguresNothing)
{
    // With a zero timeout the adapters are never read: there is no table, no program is run, and
    // the process is logged as failed.
    context_.spec.waitAdaptersTimeout = 0;
    SetMappings({BySlot(3)});
    command_->Execute();
    EXPECT_TRUE(Logged("tools    |   Waiting for network adapters (0s with RetryInterval=10s) Failed."));
    EXPECT_TRUE(Logged("tools    | ---->Network configuration process Failed."));
    EXPECT_THAT(log_.Lines(), Not(Contains(EndsWith("Adapter #1"))));
    EXPECT_THAT(doubles_.Calls(), IsEmpty());
}

TEST_F(ConfigAdaptersCommandTest, WaitOnlyAndMissingMappingsConfigureNothing)
{
    SetMappings({BySlot(3)});
    RequestStop();
    // A second command, made wait-only, still waits and finds both adapters but skips
    // configuration.
    Make(true)->Execute();
    EXPECT_TRUE(Logged("tools    |   Waiting for network adapters ok: found 2 adapters"));
    EXPECT_TRUE(Logged("tools    | Skipping network configuration: required only to wait for adapters"));

    // The default command then finds no mappings and also skips; the empty call list covers both
    // runs.
    context_.spec.networkMappings = boost::none;
    command_->Execute();
    EXPECT_TRUE(Logged("tools    | Skipping network configuration: no mappings found"));
    EXPECT_THAT(doubles_.Calls(), IsEmpty());
}

TEST_F(ConfigAdaptersCommandTest, FactoryMakesTheCommandWithItsRunners)
{
    // The factory is given the context and the wait-only flag, and its result must be a
    // CConfigAdaptersCommand.
    const auto made = toolssvc::CreateCommandFactory()->CreateConfigAdaptersCommand(&context_, true);
    const auto command = boost::dynamic_pointer_cast<toolssvc::CConfigAdaptersCommand>(made);
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->IsWaitOnly());
    EXPECT_EQ(L"netsh", command->NetshRunner().GetProgram());
    EXPECT_EQ(L"ipconfig", command->IpconfigRunner().GetProgram());
    // Both runners share an empty argument prefix and the same timeout.
    for (const toolssvc::CCommandRunner* runner : {&command->NetshRunner(), &command->IpconfigRunner()}) {
        EXPECT_EQ(L"", runner->GetArgumentPrefix());
        EXPECT_EQ(300000u, runner->GetTimeout());
    }
}

// Checks the matching rules of MappingMatchesAdapter against the fake adapter, whose instance id
// keeps its default "PCI\VEN_8086&DEV_100F\3&61AAA01&0&88".
TEST(MappingMatchesAdapter, BySlotOrByInstanceIdPart)
{
    struct Case {
        boost::optional<std::uint32_t> slot;
        boost::optional<std::wstring> instanceId;
        std::int32_t adapterSlot;
        bool matches;
    };
    // The unsigned slots 4294967295 and 2147483648 have the same bits as the adapter's -1 and
    // INT_MIN, yet they don't match, so the slot isn't compared by reinterpreting bits.
    // 2147483647, the largest int32, does match. Instance id texts match by part and ignore case:
    // "ven_8086&DEV_100f" is found in the id, "VEN_9999" isn't.
    const Case cases[] = {
        {3u, boost::none, 3, true},
        {3u, boost::none, 4, false},
        {2147483647u, boost::none, 2147483647, true},
        // The model's -1 and INT_MIN are no slots a mapping can name.
        {4294967295u, boost::none, -1, false},
        {2147483648u, boost::none, -2147483647 - 1, false},
        {boost::none, std::wstring(L"ven_8086&DEV_100f"), -1, true},
        {boost::none, std::wstring(L"VEN_9999"), -1, false},
        // The slot decides when both are given.
        {5u, std::wstring(L"PCI"), 4, false},
        {boost::none, boost::none, 3, false},
    };
    // One fake adapter serves all rows; only its slot changes between them.
    test::fake_adapter_t adapter;
    for (const Case& c : cases) {
        CNetworkMapping mapping;
        mapping.PciSlotNumber = c.slot;
        mapping.DeviceInstanceId = c.instanceId;
        adapter.pciSlotNumber = c.adapterSlot;
        // The message prints the row's slot or "-" and its instance id, so a failing row can be
        // found.
        EXPECT_EQ(c.matches, toolssvc::MappingMatchesAdapter(mapping, adapter))
            << (c.slot ? std::to_string(*c.slot) : std::string("-")) << " "
            << testing::PrintToString(c.instanceId.value_or(L"-"));
    }
}

}  // namespace
