/*
 * Tests the network adapter helpers: FindPrefixMask, which picks an IPv6 address's netmask from an
 * adapter's prefix chain, and the calls that collect adapters and local address lists. The mask
 * cases use hand-built prefix chains and need no network. The other tests compare results with the
 * system's own routing and address tables, so they depend on the machine's setup; the gateway test
 * skips when there is no default route. LogCapture checks the log lines each call writes. The last
 * test switches both families off in the shared network policy for a single call.
 */
#include "framework/net/adapter_addresses.h"

#include "framework/net/address_text.h"
#include "framework/net/network_policy.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// A prefix chain as an adapter record carries it, built by hand: Wine reports
// no IPv6 prefixes.
class prefix_chain_t {
public:
    // Appends one prefix, parsing text that contains a colon as IPv6 and anything else as IPv4.
    // The deques keep element addresses stable across emplace_back, which the lpSockaddr and Next
    // pointers into them rely on.
    prefix_chain_t& Add(const std::string& network, ULONG length)
    {
        SOCKADDR_STORAGE& storage = addresses_.emplace_back();
        int size = 0;
        if (network.find(':') == std::string::npos) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
            v4.sin_family = AF_INET;
            ::inet_pton(AF_INET, network.c_str(), &v4.sin_addr);
            size = sizeof(sockaddr_in);
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
            v6.sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, network.c_str(), &v6.sin6_addr);
            size = sizeof(sockaddr_in6);
        }
        IP_ADAPTER_PREFIX& prefix = prefixes_.emplace_back();
        // The record's Length field holds its own struct size.
        prefix.Length = sizeof(IP_ADAPTER_PREFIX);
        prefix.Address.lpSockaddr = reinterpret_cast<sockaddr*>(&storage);
        prefix.Address.iSockaddrLength = size;
        prefix.PrefixLength = length;
        // Links the previous record to this one; the new record's Next stays null from
        // value-initialisation, which ends the chain.
        if (prefixes_.size() > 1)
            prefixes_[prefixes_.size() - 2].Next = &prefix;
        return *this;
    }

    // Null for an empty chain, which the "no prefixes" case passes on.
    const IP_ADAPTER_PREFIX* First() const { return prefixes_.empty() ? nullptr : &prefixes_.front(); }

private:
    std::deque<SOCKADDR_STORAGE> addresses_;
    std::deque<IP_ADAPTER_PREFIX> prefixes_;
};

// Builds a zeroed IPv6 socket address, with port and scope left at 0.
sockaddr_in6 V6(const char* text)
{
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, text, &address.sin6_addr);
    return address;
}

TEST(AdapterAddresses, PrefixMaskComesFromTheFirstPrefixHoldingTheAddress)
{
    struct mask_case_t {
        const char* name;
        const char* address;
        std::vector<std::pair<std::string, ULONG>> prefixes;
        const char* mask;
    };
    // An empty mask means no prefix fits. For example, "2001:db8:0:5::1" under a /60: 60 is 3×16 +
    // 12 bits, so the fourth group keeps its top 12 bits, giving fff0. Prefix lengths of 0 or
    // above 128, IPv4 prefixes and other networks yield no mask.
    const mask_case_t cases[] = {
        {"a /64", "2001:db8::5", {{"2001:db8::", 64}}, "ffff:ffff:ffff:ffff::"},
        {"host and multicast prefixes skipped",
         "2001:db8::5",
         {{"2001:db8::5", 128}, {"ff02::", 16}, {"2001:db8::", 64}},
         "ffff:ffff:ffff:ffff::"},
        {"the first match wins", "2001:db8::5", {{"2001:db8::", 48}, {"2001:db8::", 64}}, "ffff:ffff:ffff::"},
        {"a length inside a byte", "2001:db8:0:5::1", {{"2001:db8::", 60}}, "ffff:ffff:ffff:fff0::"},
        {"a /1", "2001:db8::5", {{"::", 1}}, "8000::"},
        {"a link-local /64", "fe80::1", {{"fe80::", 64}}, "ffff:ffff:ffff:ffff::"},
        {"another network", "2001:db8::5", {{"2001:db9::", 64}}, ""},
        {"an IPv4 prefix", "2001:db8::5", {{"10.0.0.0", 8}}, ""},
        {"a length beyond 128", "2001:db8::5", {{"2001:db8::", 129}}, ""},
        {"the default prefix", "2001:db8::5", {{"::", 0}}, ""},
        {"no prefixes", "2001:db8::5", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefix_chain_t chain;
        for (const auto& prefix : c.prefixes)
            chain.Add(prefix.first, prefix.second);
        test::LogCapture capture;
        EXPECT_EQ(c.mask, io::net::FindPrefixMask(V6(c.address), chain.First()));
        const auto warnings = capture.Lines();
        // An empty expected mask means the call must log a warning naming the address; a found
        // mask must log nothing.
        if (*c.mask)
            EXPECT_TRUE(warnings.empty());
        else
            EXPECT_THAT(warnings, Contains(HasSubstr(std::string("WARN|Cannot find valid prefix for address '") +
                                                     c.address + "'")));
    }
}

// The first call only reports the needed size in size; the second fills the buffer. Any failure
// returns an empty buffer, which the caller asserts against.
std::vector<char> IpForwardTable()
{
    ULONG size = 0;
    std::vector<char> table;
    ::GetIpForwardTable(nullptr, &size, FALSE);
    table.resize(size);
    if (::GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(table.data()), &size, FALSE) != NO_ERROR)
        table.clear();
    return table;
}

std::vector<std::string> Gateways(const IP_ADAPTER_ADDRESSES& adapter)
{
    std::vector<std::string> gateways;
    for (auto* gateway = adapter.FirstGatewayAddress; gateway; gateway = gateway->Next)
        gateways.push_back(io::net::AddressToString(gateway->Address.lpSockaddr));
    return gateways;
}

TEST(AdapterAddresses, AdapterListCarriesTheDefaultGateway)
{
    const std::vector<char> table = IpForwardTable();
    ASSERT_FALSE(table.empty());
    const auto& routes = *reinterpret_cast<const MIB_IPFORWARDTABLE*>(table.data());
    const MIB_IPFORWARDROW* defaultRoute = nullptr;
    for (DWORD i = 0; i < routes.dwNumEntries && !defaultRoute; ++i) {
        // A row with destination 0 and mask 0 is taken as the default route, and the loop stops at
        // the first such row.
        if (routes.table[i].dwForwardDest == 0 && routes.table[i].dwForwardMask == 0)
            defaultRoute = &routes.table[i];
    }
    if (!defaultRoute)
        GTEST_SKIP() << "this machine has no default route";
    char nextHop[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &defaultRoute->dwForwardNextHop, nextHop, sizeof(nextHop));

    test::LogCapture capture;
    const io::net::adapter_addresses_t buffer = io::net::CollectNetworkAdapters();
    const IP_ADAPTER_ADDRESSES* routed = nullptr;
    // Scans every adapter; the last one whose IfIndex matches the route's interface is kept.
    for (auto* adapter = io::net::FirstAdapter(buffer); adapter; adapter = adapter->Next) {
        if (adapter->IfIndex == defaultRoute->dwForwardIfIndex)
            routed = adapter;
    }
    ASSERT_TRUE(routed) << "no adapter with interface index " << defaultRoute->dwForwardIfIndex;
    // The routed adapter's gateway list must include the route's next hop as text.
    EXPECT_THAT(Gateways(*routed), Contains(std::string(nextHop)));
    EXPECT_THAT(capture.Lines(), Contains(HasSubstr("Collecting usable network adapters.")));
    EXPECT_THAT(capture.Lines(), Contains(HasSubstr("  Got adapters info")));
}

TEST(AdapterAddresses, LocalIPv4AddressesMatchTheAddressTable)
{
    test::LogCapture capture;
    const auto addresses = io::net::GetLocalIPv4Addresses();
    // The same two-call pattern: the size first, then the filled table.
    ULONG size = 0;
    ::GetIpAddrTable(nullptr, &size, FALSE);
    std::vector<char> buffer(size);
    ASSERT_EQ(static_cast<DWORD>(NO_ERROR),
              ::GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data()), &size, FALSE));
    const auto& table = *reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.data());
    std::vector<std::pair<std::string, std::string>> known;
    for (DWORD i = 0; i < table.dwNumEntries; ++i) {
        char address[INET_ADDRSTRLEN] = {};
        char mask[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &table.table[i].dwAddr, address, sizeof(address));
        ::inet_ntop(AF_INET, &table.table[i].dwMask, mask, sizeof(mask));
        known.emplace_back(address, mask);
    }
    for (const auto& entry : addresses) {
        EXPECT_EQ(io::net::local_address_t::kIPv4, entry.kind);
        // IPv4 entries carry no scope.
        EXPECT_EQ(0, entry.scopeId);
        EXPECT_FALSE(entry.adapterName.empty());
        EXPECT_NE("0.0.0.0", entry.address);
        // Every returned pair of address and mask must appear in the system table; table rows the
        // call leaves out are allowed.
        EXPECT_THAT(known, Contains(std::make_pair(entry.address, entry.mask)));
    }
    EXPECT_THAT(capture.Lines(), Contains(HasSubstr("Collecting ip v4 addresses list.")));
}

TEST(AdapterAddresses, LocalAddressesAreTheIPv4ListThenTheIPv6List)
{
    test::LogCapture capture;
    const auto v4 = io::net::GetLocalIPv4Addresses();
    const auto v6 = io::net::GetLocalIPv6Addresses();
    const auto all = io::net::GetLocalAddresses();
    ASSERT_EQ(v4.size() + v6.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(i < v4.size() ? v4[i].address : v6[i - v4.size()].address, all[i].address);
    for (const auto& entry : v6) {
        EXPECT_EQ(io::net::local_address_t::kIPv6, entry.kind);
        // The IPv6 loopback is never listed.
        EXPECT_NE("::1", entry.address);
        EXPECT_TRUE(io::net::IsIPv6Address(entry.address)) << entry.address;
    }
}

TEST(AdapterAddresses, DisabledFamilyListsNothing)
{
    // The policy is a shared instance, so both switches are restored right after the call rather
    // than at the end of the test.
    const auto policy = io::net::CNetworkPolicy::Instance();
    test::LogCapture capture;
    policy->IPv4Disabled = true;
    policy->IPv6Disabled = true;
    const auto all = io::net::GetLocalAddresses();
    policy->IPv4Disabled = false;
    policy->IPv6Disabled = false;
    EXPECT_TRUE(all.empty());
    // With both families off, nothing is collected and nothing is logged.
    EXPECT_TRUE(capture.Lines().empty());
}

}  // namespace
