/*
 * Tests the address text helpers IsIPv6Address, ToIPv4MappedAddress and AddressToString, using
 * fixed case tables and hand-built socket addresses. Failed conversions are checked through the
 * message parts of the exception they throw.
 */
#include "framework/net/address_text.h"

#include "support/exception_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(AddressText, IsIPv6AddressAcceptsAZoneAndNothingElse)
{
    struct v6_case_t {
        const char* text;
        bool expected;
    };
    // A "%zone" suffix is accepted only after a valid address; a bare zone, a second "::" or a
    // non-hex group is rejected.
    const v6_case_t cases[] = {
        {"fe80::1%12", true},  {"fe80::1", true},     {"::1", true},       {"::ffff:10.0.0.1", true},
        {"2001:db8::5", true}, {"10.0.0.1", false},   {"server01", false}, {"", false},
        {"%12", false},        {"fe80::1::2", false}, {"fe80::g", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, io::net::IsIPv6Address(c.text)) << c.text;
}

TEST(AddressText, IPv4TextBecomesIPv4Mapped)
{
    EXPECT_EQ("::ffff:10.0.0.1", io::net::ToIPv4MappedAddress("10.0.0.1"));
    EXPECT_EQ("::ffff:127.0.0.1", io::net::ToIPv4MappedAddress("127.0.0.1"));
    EXPECT_EQ("::", io::net::ToIPv4MappedAddress("0.0.0.0"));
}

TEST(AddressText, TextThatIsNoIPv4AddressFailsNamingIt)
{
    // IPv6 text, an octet of 256 and empty text all fail, with the input shown in brackets in one
    // message part.
    for (const char* text : {"not-an-address", "::1", "10.0.0.256", ""}) {
        const auto e = test::ThrownBy<exc::exc_base_t>([&] { io::net::ToIPv4MappedAddress(text); });
        EXPECT_THAT(test::PartTexts(e),
                    ::testing::Contains(std::string("Can't convert address [") + text + "] from IPv4 to IPv4-mapped"))
            << text;
    }
}

TEST(AddressText, SocketAddressesGiveTheirAddressWithoutScope)
{
    sockaddr_in v4 = {};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(80);
    v4.sin_addr.s_addr = htonl(0xC0000202);
    EXPECT_EQ("192.0.2.2", io::net::AddressToString(reinterpret_cast<const sockaddr*>(&v4)));

    sockaddr_in6 v6 = {};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr.s6_addr[0] = 0xFE;
    v6.sin6_addr.s6_addr[1] = 0x80;
    v6.sin6_addr.s6_addr[15] = 1;
    // The scope id is set but must be left out of the text.
    v6.sin6_scope_id = 4;
    EXPECT_EQ("fe80::1", io::net::AddressToString(reinterpret_cast<const sockaddr*>(&v6)));
}

TEST(AddressText, UnknownFamilyIsRefused)
{
    sockaddr other = {};
    other.sa_family = AF_NETBIOS;
    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { io::net::AddressToString(&other); });
    // The message shows the family as its number.
    EXPECT_EQ(test::OnlyMessage("Unknown address family: '17'"), e.GetParts());
}

}  // namespace
