/*
 * Tests the checks that decide which texts may be written into netsh command lines: address
 * entries of each family, DNS servers, IPv6 addresses with a zone, and connection names. Each test
 * runs a table of texts and expected answers. Any row that adds a second token, a quote, blanks or
 * non-ASCII digits to an otherwise good value must be refused. Scoped IPv6 addresses share one
 * table across three checks, so their answers can't drift apart.
 */
#include "toolssvc/commands/netsh_values.h"

#include <gtest/gtest.h>

namespace {

using toolssvc::SNetworkAddress;

// An entry is valid for at most one family, and its gateway may be empty but must match the
// address's family. An IPv4 mask must be dotted, so "24" is refused. An IPv6 prefix is decimal
// from 0 to 128, so "128" passes while "129", "-1" and "64 " fail. A zoned address such as
// fe80::5%12 is refused as an entry.
TEST(NetshValues, AcceptsOnlyWholeAddressEntriesOfOneFamily)
{
    struct Case {
        SNetworkAddress entry;
        bool ipv4;
        bool ipv6;
    };
    const Case cases[] = {
        {{L"10.0.0.5", L"255.255.255.0", L""}, true, false},
        {{L"10.0.0.5", L"255.255.255.0", L"10.0.0.1"}, true, false},
        {{L"10.0.0.5", L"255.255.255.0", L"2001:db8::1"}, false, false},
        {{L"1.2.3.4 gateway=6.6.6.6", L"255.255.255.0", L""}, false, false},
        {{L"10.0.0.5", L"255.255.255.0 gateway=6.6.6.6", L""}, false, false},
        {{L"10.0.0.5", L"255.255.255.0", L"10.0.0.1 & calc"}, false, false},
        {{L" 10.0.0.5", L"255.255.255.0", L""}, false, false},
        {{L"10.0.0.5\"", L"255.255.255.0", L""}, false, false},
        {{L"10.0.0.5", L"24", L""}, false, false},
        {{L"10.0.0.5", L"", L""}, false, false},
        {{L"", L"255.255.255.0", L""}, false, false},
        {{L"10.0.0.256", L"255.255.255.0", L""}, false, false},
        {{L"2001:db8::5", L"64", L"2001:db8::1"}, false, true},
        {{L"2001:db8::5", L"0", L""}, false, true},
        {{L"2001:db8::5", L"128", L""}, false, true},
        {{L"2001:db8::5", L"129", L""}, false, false},
        {{L"2001:db8::5", L"-1", L""}, false, false},
        {{L"2001:db8::5", L"64 ", L""}, false, false},
        {{L"2001:db8::5", L"ffff:ffff:ffff:ffff::", L""}, false, false},
        {{L"2001:db8::5", L"64", L"10.0.0.1"}, false, false},
        {{L"fe80::5%12", L"64", L""}, false, false},
        {{L"2001:db8::5", L"64", L"2001:db8::1 store=persistent"}, false, false},
        {{L"\u0661.2.3.4", L"255.255.255.0", L""}, false, false},
    };
    // Both checks run on every row, so each row also shows the other family's check refusing it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.ipv4, toolssvc::IsValidIpv4Entry(c.entry)) << testing::PrintToString(c.entry.IPAddress);
        EXPECT_EQ(c.ipv6, toolssvc::IsValidIpv6Entry(c.entry)) << testing::PrintToString(c.entry.IPAddress);
    }
}

TEST(NetshValues, AcceptsDnsServersOfEitherFamily)
{
    const std::pair<std::wstring, bool> cases[] = {
        {L"8.8.8.8", true},          {L"2001:4860:4860::8888", true}, {L"", false},
        {L"8.8.8.8 & calc", false},  {L"8.8.8.8\"", false},           {L"dns.example", false},
        {L"8.8.8.8,8.8.4.4", false}, {L"fe80::1%12", true},           {L"fe80::1%12 & calc", false},
        {L"8.8.8.8%12", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, toolssvc::IsValidDnsServer(c.first)) << testing::PrintToString(c.first);
}

// A link-local peer is named with its zone, the interface index in decimal
// as Windows prints it. DNS servers and ping destinations take the same
// texts; whatever else rides on the zone stays refused.
TEST(NetshValues, ScopedIpv6AddressesTakeOnlyADecimalZoneOf32Bits)
{
    // The zone's bounds: 4294967295, the largest 32-bit value, passes and 4294967296 fails. A
    // sign, hex, non-ASCII digits, blanks, a second % and a prefix length are all refused, as is a
    // zone on IPv4 or on a host name.
    const std::pair<std::wstring, bool> cases[] = {
        {L"fe80::1%12", true},
        {L"fe80::1%0", true},
        {L"fe80::fc:ff:fe00:1%4", true},
        {L"2001:db8::53%7", true},
        {L"::ffff:10.0.0.1%3", true},
        {L"fe80::1%4294967295", true},
        {L"fe80::1%4294967296", false},
        {L"fe80::1%99999999999999999999", false},
        {L"fe80::1%", false},
        {L"%12", false},
        {L"fe80::1%%12", false},
        {L"fe80::1%12%3", false},
        {L"fe80::1%eth0", false},
        {L"fe80::1%-1", false},
        {L"fe80::1%+1", false},
        {L"fe80::1%0x1", false},
        {L"fe80::1%12 ", false},
        {L"fe80::1 %12", false},
        {L"fe80::1%12 -n 5", false},
        {L"fe80::1%12\"", false},
        {L"fe80::1%1\u0662", false},
        {L"fe80::1%\uff11", false},
        {L"10.0.0.1%12", false},
        {L"host%12", false},
        {L"fe80::1/64%12", false},
        {L"fe80::g%12", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, toolssvc::IsScopedIpv6Address(c.first)) << testing::PrintToString(c.first);
        EXPECT_EQ(c.second, toolssvc::IsValidDnsServer(c.first)) << testing::PrintToString(c.first);
        EXPECT_EQ(c.second, toolssvc::IsIpv6DnsServer(c.first)) << testing::PrintToString(c.first);
    }
    // Without a zone an address is not scoped, yet a plain IPv6 address is still an IPv6 DNS
    // server, and an IPv4 one is not.
    EXPECT_FALSE(toolssvc::IsScopedIpv6Address(L"fe80::1"));
    EXPECT_TRUE(toolssvc::IsIpv6DnsServer(L"2001:db8::53"));
    EXPECT_FALSE(toolssvc::IsIpv6DnsServer(L"10.0.0.2"));
}

TEST(NetshValues, RefusesConnectionNamesThatLeaveTheirQuotes)
{
    const std::pair<std::wstring, bool> cases[] = {
        {L"lo", true},
        {L"Ethernet 2", true},
        {L"LAN \\ Uplink", true},
        {L"\u0421\u0435\u0442\u044c", true},
        {L"a\" b", false},
        {L"Ethernet\\", false},
        {L"tab\tname", false},
        {L"new\nline", false},
        {std::wstring(L"nul\0name", 8), false},
        {L"c1\u0085", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, toolssvc::IsQuotableConnectionName(c.first)) << testing::PrintToString(c.first);
}

}  // namespace
