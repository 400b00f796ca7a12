/*
 * Checks the validators that gate values before they go into netsh command lines. An address entry
 * must be wholly IPv4 or wholly IPv6, with its mask or prefix length and any gateway in the same
 * family. A DNS server must be one bare address of either family. A connection name must stay
 * inside its double quotes. Each test runs a table of inputs against the expected verdict and
 * prints the input when they differ.
 */
#include "toolssvc/commands/netsh_values.h"

#include <gtest/gtest.h>

namespace {

using toolssvc::SNetworkAddress;

TEST(NetshValues, AcceptsOnlyWholeAddressEntriesOfOneFamily)
{
    // One address entry with the verdict each family's validator must give. No row expects both
    // validators to accept.
    struct Case {
        SNetworkAddress entry;
        bool ipv4;
        bool ipv6;
    };
    // Rows cover extra netsh arguments appended to a value, leading blanks and quotes, a prefix
    // length in place of a dotted IPv4 mask, an empty address or mask, and an octet of 256. For
    // IPv6 they cover prefix lengths 0 and 128 accepted but 129, -1 and a trailing blank refused,
    // a dotted-style mask, a gateway of the other family, a zone index, and a non-ASCII digit.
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
    for (const Case& c : cases) {
        // Both validators see every entry, so each row also checks that the other family refuses
        // it.
        EXPECT_EQ(c.ipv4, toolssvc::IsValidIpv4Entry(c.entry)) << testing::PrintToString(c.entry.IPAddress);
        EXPECT_EQ(c.ipv6, toolssvc::IsValidIpv6Entry(c.entry)) << testing::PrintToString(c.entry.IPAddress);
    }
}

TEST(NetshValues, AcceptsDnsServersOfEitherFamily)
{
    // Only one bare address passes. A comma-separated pair, a host name, a trailing quote and
    // appended shell text are all refused.
    const std::pair<std::wstring, bool> cases[] = {
        {L"8.8.8.8", true},
        {L"2001:4860:4860::8888", true},
        {L"", false},
        {L"8.8.8.8 & calc", false},
        {L"8.8.8.8\"", false},
        {L"dns.example", false},
        {L"8.8.8.8,8.8.4.4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, toolssvc::IsValidDnsServer(c.first)) << testing::PrintToString(c.first);
}

TEST(NetshValues, RefusesConnectionNamesThatLeaveTheirQuotes)
{
    // Blanks, an inner backslash and non-Latin letters are allowed. A quote, a trailing backslash
    // that would sit right before the closing quote, tab, line feed, an embedded NUL and U+0085
    // are refused.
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
