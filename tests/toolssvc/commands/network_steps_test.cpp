// The netsh and ipconfig command lines of one mapping, as the doubles receive
// them.

#include "toolssvc/commands/config_adapters_command.h"

#include "fake_adapter.h"
#include "support/log_capture.h"
#include "support/program_doubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using toolssvc::CNetworkMapping;
using toolssvc::SNetworkAddress;

// Expected for the fake adapter's connection "lo". Every test below that reaches DNS with a usable
// name expects these deletes, except the DHCP run without servers, which sets source=dhcp instead.
const char kDeleteIpv4Dns[] = "netsh interface ipv4 delete dnsservers name=\"lo\" all";
const char kDeleteIpv6Dns[] = "netsh interface ipv6 delete dnsservers name=\"lo\" all";

// The slot is never matched in these tests, because the adapter is passed to the steps directly.
CNetworkMapping Static(std::vector<SNetworkAddress> addresses)
{
    CNetworkMapping mapping;
    mapping.PciSlotNumber = 3;
    mapping.IsDhcp = false;
    mapping.addresses = std::move(addresses);
    return mapping;
}

CNetworkMapping Dhcp()
{
    CNetworkMapping mapping;
    mapping.PciSlotNumber = 3;
    mapping.IsDhcp = true;
    return mapping;
}

// Builds one entry of the IPv6 address list. adapterName is what the DHCP step compares with the
// adapter's GUID text, and scopeId is 0 unless given.
io::net::local_address_t Ipv6(const std::string& address, const std::string& adapterName, std::int32_t scopeId = 0)
{
    io::net::local_address_t entry;
    entry.kind = io::net::local_address_t::kIPv6;
    entry.address = address;
    entry.mask = "ffff:ffff:ffff:ffff::";
    entry.scopeId = scopeId;
    entry.adapterName = adapterName;
    return entry;
}

// The command here is made without a registry: each test hands the fake adapter straight to the
// configuring steps and reads the calls the doubles record.
class NetworkStepsTest : public ::testing::Test {
protected:
    NetworkStepsTest()
    {
        // The provider returns ipv6_ at call time, so a test fills it before calling Configure.
        command_->SetIpv6AddressesProvider([this] { return ipv6_; });
    }

    // Addresses are configured first, then DNS, so the expected call lists show address calls
    // before the DNS deletes.
    void Configure(const CNetworkMapping& mapping)
    {
        command_->ConfigureAddresses(mapping, adapter_);
        command_->ConfigureDns(mapping, adapter_);
    }

    // Counts exact whole-line matches, used to check that a warning is logged once and not once
    // per call.
    std::size_t CountLines(const std::string& line) const
    {
        const auto lines = log_.Lines();
        return std::count(lines.begin(), lines.end(), line);
    }

    test::program_doubles_t doubles_;
    test::LogCapture log_;
    toolssvc::CCommandContext context_;
    // context_ is declared before command_, so it is constructed before it is passed to Create.
    boost::shared_ptr<toolssvc::CConfigAdaptersCommand> command_ =
        toolssvc::CConfigAdaptersCommand::Create(context_, false);
    boost::shared_ptr<test::fake_adapter_t> adapter_ = boost::make_shared<test::fake_adapter_t>();
    std::vector<io::net::local_address_t> ipv6_;
};

TEST_F(NetworkStepsTest, StaticIpv4SetsTheFirstAddressAndAddsTheOthers)
{
    // The first entry becomes "set address" with its gateway. The second has no gateway and
    // becomes "add address" with only a trailing blank after the mask. No DNS servers are listed,
    // so DNS is only cleared.
    Configure(Static({{L"10.0.0.5", L"255.255.255.0", L"10.0.0.1"}, {L"10.0.0.6", L"255.255.255.0", L""}}));
    EXPECT_THAT(doubles_.Calls(),
                ElementsAre("netsh interface ipv4 set address source=static name=\"lo\" address=10.0.0.5 "
                            "mask=255.255.255.0 gateway=10.0.0.1",
                            "netsh interface ipv4 add address name=\"lo\" address=10.0.0.6 mask=255.255.255.0 ",
                            kDeleteIpv4Dns, kDeleteIpv6Dns));
    EXPECT_THAT(log_.Lines(), Contains("tools    |   DNS addresses list is empty: nothing to set"));
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"lo"));
}

TEST_F(NetworkStepsTest, EachFamilyKeepsItsOwnFirstEntry)
{
    Configure(Static({{L"2001:db8::5", L"64", L"2001:db8::1"},
                      {L"10.0.0.5", L"255.255.0.0", L""},
                      {L"2001:db8::6", L"48", L""},
                      {L"10.0.0.6", L"255.255.0.0", L"10.0.0.1"}}));
    EXPECT_THAT(doubles_.Calls(),
                ElementsAre("netsh interface ipv6 set address interface=\"lo\" address=2001:db8::5/64",
                            "netsh interface ipv6 add route ::/0 interface=\"lo\" 2001:db8::1",
                            "netsh interface ipv4 set address source=static name=\"lo\" address=10.0.0.5 "
                            "mask=255.255.0.0 gateway=none",
                            "netsh interface ipv6 add address interface=\"lo\" address=2001:db8::6/48",
                            "netsh interface ipv4 add address name=\"lo\" address=10.0.0.6 mask=255.255.0.0 "
                            "gateway=10.0.0.1",
                            kDeleteIpv4Dns, kDeleteIpv6Dns));
}

TEST_F(NetworkStepsTest, DhcpDeletesOnlyTheAdaptersOwnGlobalIpv6Addresses)
{
    // Only 2001:db8::9 and 2001:db8::a are deleted, because both name the fake adapter's GUID, in
    // either case. The fe80 and febf entries are link-local, and the rest name another GUID or no
    // GUID at all.
    ipv6_ = {Ipv6("2001:db8::9", test::FakeAdapterSystemName()), Ipv6("fe80::9", test::FakeAdapterSystemName(), 5),
             Ipv6("febf::9", test::FakeAdapterSystemName(), 5),
             Ipv6("2001:db8::7", "{8D0C6B4A-2E1F-4A3B-9C8D-7E6F5A4B3C2D}"),
             // Neither the connection name nor a scope id names the adapter.
             Ipv6("2001:db8::8", "lo", 7), Ipv6("2001:db8::a", "{3f1a9c2e-5b7d-4e2f-8a1b-0c9d8e7f6a5b}")};
    Configure(Dhcp());
    // With DHCP and no DNS servers, ipconfig /renew6 runs, and then both families get source=dhcp
    // instead of the deletes.
    EXPECT_THAT(doubles_.Calls(),
                ElementsAre("netsh interface ip set address name=\"lo\" source=dhcp",
                            "netsh interface ipv6 set interface \"lo\" managedaddress=enabled",
                            "netsh interface ipv6 delete address interface=\"lo\" address=2001:db8::9",
                            "netsh interface ipv6 delete address interface=\"lo\" address=2001:db8::a",
                            "ipconfig /renew6 \"lo\"", "netsh interface ipv4 set dnsservers name=\"lo\" source=dhcp",
                            "netsh interface ipv6 set dnsservers name=\"lo\" source=dhcp"));
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"lo"));
}

TEST_F(NetworkStepsTest, DhcpWithoutOwnIpv6AddressesRenewsNothing)
{
    // Only a link-local entry exists, so nothing is deleted and ipconfig /renew6 is not run.
    // Because servers are listed, DNS is cleared and each server is added in its own family.
    ipv6_ = {Ipv6("fe80::9", test::FakeAdapterSystemName(), 5)};
    CNetworkMapping mapping = Dhcp();
    mapping.DnsServers = std::vector<std::wstring>{L"10.0.0.2", L"2001:db8::53"};
    Configure(mapping);
    EXPECT_THAT(doubles_.Calls(),
                ElementsAre("netsh interface ip set address name=\"lo\" source=dhcp",
                            "netsh interface ipv6 set interface \"lo\" managedaddress=enabled", kDeleteIpv4Dns,
                            kDeleteIpv6Dns,
                            "netsh interface ipv4 add dnsservers name=\"lo\" address=10.0.0.2 validate=no",
                            "netsh interface ipv6 add dnsservers name=\"lo\" address=2001:db8::53 validate=no"));
}

TEST_F(NetworkStepsTest, MappingWithoutAddressesSetsOnlyDnsAndIsRecorded)
{
    // Neither IsDhcp nor addresses are set, so no address call is made, yet the connection is
    // still recorded.
    CNetworkMapping mapping;
    mapping.PciSlotNumber = 3;
    mapping.DnsServers = std::vector<std::wstring>{L"10.0.0.2"};
    Configure(mapping);
    EXPECT_THAT(doubles_.Calls(),
                ElementsAre(kDeleteIpv4Dns, kDeleteIpv6Dns,
                            "netsh interface ipv4 add dnsservers name=\"lo\" address=10.0.0.2 validate=no"));
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"lo"));
}

TEST_F(NetworkStepsTest, ScopedIpv6DnsServerGoesToTheIpv6ContextUnchanged)
{
    CNetworkMapping mapping;
    mapping.PciSlotNumber = 3;
    // The scoped server goes to the ipv6 context as written. The one with a zone over 32 bits is
    // warned about once and skipped. The rest keep their list order.
    mapping.DnsServers = std::vector<std::wstring>{L"fe80::1%12", L"fe80::2%4294967296", L"10.0.0.2"};
    Configure(mapping);
    EXPECT_THAT(doubles_.Calls(),
                ElementsAre(kDeleteIpv4Dns, kDeleteIpv6Dns,
                            "netsh interface ipv6 add dnsservers name=\"lo\" address=fe80::1%12 validate=no",
                            "netsh interface ipv4 add dnsservers name=\"lo\" address=10.0.0.2 validate=no"));
    EXPECT_EQ(1u, CountLines("tools    | WARN|Invalid DNS server address is skipped: [fe80::2%4294967296]."));
}

TEST_F(NetworkStepsTest, NonZeroExitCodeIsAWarningAndTheNextCommandRuns)
{
    // The double prints "netsh failed" and exits with 1 at every call.
    doubles_.SetScript(L"netsh", "out netsh failed\\r\\n\nexit 1");
    Configure(Static({{L"10.0.0.5", L"255.255.255.0", L""}}));
    // The failure doesn't stop the steps: set address and both DNS deletes all run, each logs a
    // warning with its exit code, and the name is still recorded.
    EXPECT_EQ(3u, doubles_.Calls().size());
    EXPECT_EQ(3u, CountLines("tools    | WARN|Process exit code: 1"));
    EXPECT_THAT(log_.Lines(), Contains("tools    |     netsh failed"));
    EXPECT_THAT(log_.Lines(), Contains("tools    |   netsh interface ipv4 set address source=static name=\"lo\" "
                                       "address=10.0.0.5 mask=255.255.255.0 gateway=none Failed."));
    EXPECT_THAT(context_.configuredConnectionNames, ElementsAre(L"lo"));
}

TEST_F(NetworkStepsTest, NetshOutputIsLoggedAsWrittenWithoutBlankLines)
{
    // The first line begins with two blanks.
    doubles_.SetScript(L"netsh", "out   indented\\r\\n \\t\\x0b \\r\\n\\r\\nlast");
    // Blank and whitespace-only lines are dropped, and the rest keep their own leading blanks
    // after a two-blank indent: "last" is logged with three blanks after "|", and "indented" with
    // five.
    command_->RunNetsh(L"interface show");
    EXPECT_THAT(log_.Lines(),
                ElementsAre("tools    | netsh interface show", "tools    |     indented", "tools    |   last"));
}

TEST_F(NetworkStepsTest, IpconfigFailureLogsItsCollectedOutput)
{
    // ipconfig prints three lines, one of them blanks only, and exits with 2.
    doubles_.SetScript(L"ipconfig", "out first\\r\\n   \\r\\n  second\\r\\n\nexit 2");
    command_->RunIpconfig(L"/renew6 \"lo\"");
    EXPECT_THAT(doubles_.Calls(), ElementsAre("ipconfig /renew6 \"lo\""));
    const auto lines = log_.Lines();
    // On failure the warning ends with "output:" and the collected lines follow it; the blank line
    // is dropped, and the leading blanks of "  second" are kept.
    const auto warning = std::find(lines.begin(), lines.end(), "tools    | WARN|Process exit code: 2, output:");
    ASSERT_NE(lines.end(), warning);
    ASSERT_GE(lines.end() - warning, 3);
    EXPECT_NE(std::string::npos, warning[1].find("first"));
    EXPECT_NE(std::string::npos, warning[2].find("  second"));
}

TEST_F(NetworkStepsTest, HostileValuesAddNoCall)
{
    // An address with an extra gateway= token and a DNS server with a trailing command are each
    // skipped with one warning, so only the DNS deletes remain.
    CNetworkMapping mapping = Static({{L"1.2.3.4 gateway=6.6.6.6", L"255.255.255.0", L""}});
    mapping.DnsServers = std::vector<std::wstring>{L"8.8.8.8 & calc"};
    Configure(mapping);
    EXPECT_THAT(doubles_.Calls(), ElementsAre(kDeleteIpv4Dns, kDeleteIpv6Dns));
    EXPECT_EQ(1u, CountLines("tools    | WARN|Invalid address entry is skipped: [IP address '1.2.3.4 gateway=6.6.6.6', "
                             "net mask '255.255.255.0', gateway '']."));
    EXPECT_EQ(1u, CountLines("tools    | WARN|Invalid DNS server address is skipped: [8.8.8.8 & calc]."));
}

TEST_F(NetworkStepsTest, ConnectionNameThatLeavesItsQuotesIsRefused)
{
    // With a quote in the name, ConfigureAddresses, ConfigureDns and the DHCP ConfigureAddresses
    // each refuse it with one error. None of them runs a program, and the name is left unrecorded.
    adapter_->connectionName = L"a\" b";
    CNetworkMapping mapping = Static({{L"10.0.0.5", L"255.255.255.0", L""}});
    mapping.DnsServers = std::vector<std::wstring>{L"10.0.0.2"};
    Configure(mapping);
    command_->ConfigureAddresses(Dhcp(), adapter_);
    EXPECT_THAT(doubles_.Calls(), IsEmpty());
    EXPECT_EQ(3u, CountLines("tools    | ERR |Connection name cannot be passed to netsh: [a\" b]."));
    EXPECT_THAT(context_.configuredConnectionNames, IsEmpty());
    EXPECT_THAT(log_.Lines(), Not(Contains("tools    | Configuring IP addresses ok.")));
}

}  // namespace
