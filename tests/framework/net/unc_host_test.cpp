/*
 * Tests ToIpv6LiteralHost. IPv6 literals are lower-cased, ":" becomes "-", a "%" zone becomes "s",
 * and the ipv6-literal.net suffix is added. Names, IPv4 text and empty input come back unchanged.
 */
#include "framework/net/unc_host.h"

#include <gtest/gtest.h>

namespace {

TEST(UncHost, IPv6LiteralsTakeTheLiteralHostForm)
{
    struct host_case_t {
        const wchar_t* host;
        const wchar_t* expected;
    };
    const host_case_t cases[] = {
        {L"fe80::1%4", L"fe80--1s4.ipv6-literal.net"},
        {L"FE80::A", L"fe80--a.ipv6-literal.net"},
        {L"2001:DB8::5", L"2001-db8--5.ipv6-literal.net"},
        {L"::1", L"--1.ipv6-literal.net"},
        {L"server01", L"server01"},
        {L"Server01.Example.COM", L"Server01.Example.COM"},
        {L"10.1.2.3", L"10.1.2.3"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(c.expected), win::net::ToIpv6LiteralHost(c.host));
}

}  // namespace
