/*
 * Tests GetAddrInfoFromName, which turns a host and port into resolved_endpoint_t records. Except
 * for the loopback test, each test installs a fake resolver with scoped_resolver_api_t for its own
 * scope. This lets the tests set answers or an error code and then inspect the host, service and
 * hints that were asked for and how many result lists were freed. The fixture's policy singleton
 * decides which families are queried, and a settings override sets the preference that orders the
 * results. The fixture destructor re-enables both families so one test's policy cannot reach the
 * next.
 */
#include "framework/net/name_resolution.h"

#include "framework/net/address_text.h"
#include "framework/net/network_policy.h"
#include "framework/net/resolver_api.h"
#include "framework/system/settings.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using io::net::resolved_endpoint_t;

std::string AddressOf(const resolved_endpoint_t& endpoint)
{
    return io::net::AddressToString(reinterpret_cast<const sockaddr*>(&endpoint.address));
}

std::vector<std::string> AddressesOf(const std::vector<resolved_endpoint_t>& endpoints)
{
    std::vector<std::string> addresses;
    for (const auto& endpoint : endpoints)
        addresses.push_back(AddressOf(endpoint));
    return addresses;
}

// Answers every name with a fixed list, or with an error code, and keeps what
// it was asked. Nothing leaves the process.
class fake_resolver_t : public io::net::resolver_api_t {
public:
    // Records the request before checking error, so a failed lookup still shows what was asked.
    // The list is built from the back, so its head follows the order of answers.
    int GetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) override
    {
        askedHost = host;
        askedService = service;
        // Copies the hints, so callers must pass a non-null hints pointer.
        askedHints = *hints;
        if (error != 0)
            return error;
        addrinfo* head = nullptr;
        for (auto answer = answers.rbegin(); answer != answers.rend(); ++answer)
            head = Entry(*answer, head);
        *result = head;
        return 0;
    }

    // Counts each call, then deletes every node together with the storage Entry allocated for it,
    // as the same type it was allocated as.
    void FreeAddrInfo(addrinfo* list) override
    {
        ++freed;
        while (list) {
            addrinfo* next = list->ai_next;
            delete reinterpret_cast<SOCKADDR_STORAGE*>(list->ai_addr);
            delete list;
            list = next;
        }
    }

    std::vector<std::string> answers;
    int error = 0;
    std::string askedHost;
    std::string askedService;
    addrinfo askedHints = {};
    int freed = 0;

private:
    // Allocates one node and its address storage. The family is read back from the parsed storage,
    // so ai_family always matches the sockaddr.
    static addrinfo* Entry(const std::string& text, addrinfo* next)
    {
        auto* storage = new SOCKADDR_STORAGE();
        auto* entry = new addrinfo();
        entry->ai_socktype = SOCK_STREAM;
        entry->ai_protocol = IPPROTO_TCP;
        if (text.find(':') == std::string::npos) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
            v4->sin_family = AF_INET;
            ::inet_pton(AF_INET, text.c_str(), &v4->sin_addr);
            entry->ai_addrlen = sizeof(sockaddr_in);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
            v6->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr);
            entry->ai_addrlen = sizeof(sockaddr_in6);
        }
        entry->ai_family = storage->ss_family;
        entry->ai_addr = reinterpret_cast<sockaddr*>(storage);
        entry->ai_next = next;
        return entry;
    }
};

class NameResolution : public ::testing::Test {
protected:
    ~NameResolution() override
    {
        policy_->IPv4Disabled = false;
        policy_->IPv6Disabled = false;
    }

    const boost::shared_ptr<io::net::CNetworkPolicy> policy_ = io::net::CNetworkPolicy::Instance();
};

TEST_F(NameResolution, IPv4LoopbackResolvesToAnIPv4MappedEndpoint)
{
    const auto endpoints = io::net::GetAddrInfoFromName("127.0.0.1", 8080);
    ASSERT_FALSE(endpoints.empty());
    const resolved_endpoint_t& first = endpoints.front();
    EXPECT_EQ(AF_INET6, first.family);
    EXPECT_EQ(SOCK_STREAM, first.socketType);
    EXPECT_EQ(IPPROTO_TCP, first.protocol);
    // The IPv4 text comes back as an IPv6 endpoint with an IPv6-sized address.
    EXPECT_EQ(sizeof(sockaddr_in6), first.addressLength);
    EXPECT_EQ("::ffff:127.0.0.1", AddressOf(first));
    // The port is stored in network byte order.
    EXPECT_EQ(8080, ntohs(reinterpret_cast<const sockaddr_in6&>(first.address).sin6_port));
}

TEST_F(NameResolution, UnknownHostFailsWithTheResolversText)
{
    fake_resolver_t resolver;
    resolver.error = WSAHOST_NOT_FOUND;
    // The fake stays installed until useResolver leaves scope at the end of the test.
    const io::net::scoped_resolver_api_t useResolver(resolver);

    const auto e =
        test::ThrownBy<exc::runtime_exc_t>([] { io::net::GetAddrInfoFromName("no-such-host.invalid", 443); });
    // The message ends with the system's text for the resolver's error code.
    EXPECT_EQ(test::OnlyMessage(std::string("Failed to resolve name: no-such-host.invalid. Error: ") +
                                ::gai_strerrorA(WSAHOST_NOT_FOUND)),
              e.GetParts());
    EXPECT_EQ("no-such-host.invalid", resolver.askedHost);
    // The port is passed to the resolver as decimal service text.
    EXPECT_EQ("443", resolver.askedService);
    // A failed lookup returns no list, so nothing is freed.
    EXPECT_EQ(0, resolver.freed);
}

TEST_F(NameResolution, PolicyChoosesTheQuery)
{
    struct hints_case_t {
        const char* name;
        bool ipv4Disabled;
        bool ipv6Disabled;
        int family;
        int flags;
    };
    // With both families allowed, the query asks for IPv6 with IPv4 results mapped in (AI_V4MAPPED
    // | AI_ALL); with one family disabled, it asks for the other family only, with no flags.
    const hints_case_t cases[] = {
        {"both families", false, false, AF_INET6, AI_V4MAPPED | AI_ALL},
        {"IPv4 disabled", true, false, AF_INET6, 0},
        {"IPv6 disabled", false, true, AF_INET, 0},
    };
    fake_resolver_t resolver;
    resolver.answers = {"2001:db8::1"};
    const io::net::scoped_resolver_api_t useResolver(resolver);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        policy_->IPv4Disabled = c.ipv4Disabled;
        policy_->IPv6Disabled = c.ipv6Disabled;
        io::net::GetAddrInfoFromName("server01", 1);
        EXPECT_EQ(c.family, resolver.askedHints.ai_family);
        EXPECT_EQ(c.flags, resolver.askedHints.ai_flags);
        EXPECT_EQ(SOCK_STREAM, resolver.askedHints.ai_socktype);
        EXPECT_EQ(IPPROTO_TCP, resolver.askedHints.ai_protocol);
    }
    // Each successful lookup frees its list once, so the three cases give three frees.
    EXPECT_EQ(3, resolver.freed);
}

TEST_F(NameResolution, DisabledFamilyRefusesItsAddressesBeforeAnyLookup)
{
    fake_resolver_t resolver;
    const io::net::scoped_resolver_api_t useResolver(resolver);
    policy_->IPv4Disabled = true;
    // A literal address of a disabled family is refused from its text alone.
    auto e = test::ThrownBy<exc::runtime_exc_t>([] { io::net::GetAddrInfoFromName("10.0.0.1", 1); });
    EXPECT_EQ(test::OnlyMessage("io::net::GetAddrInfoFromName: cannot resolve IPv4 address [10.0.0.1]. IPv4 is "
                                "disabled by policy"),
              e.GetParts());
    policy_->IPv4Disabled = false;
    policy_->IPv6Disabled = true;
    e = test::ThrownBy<exc::runtime_exc_t>([] { io::net::GetAddrInfoFromName("fe80::1%3", 1); });
    EXPECT_EQ(test::OnlyMessage("io::net::GetAddrInfoFromName: cannot resolve IPv6 address [fe80::1%3]. IPv6 is "
                                "disabled by policy"),
              e.GetParts());
    // The resolver was never called, since askedHost stayed empty.
    EXPECT_TRUE(resolver.askedHost.empty());
}

TEST_F(NameResolution, PreferenceOrdersTheFamilies)
{
    struct order_case_t {
        std::uint32_t preference;
        std::vector<std::string> expected;
    };
    const order_case_t cases[] = {
        {0, {"2001:db8::1", "::ffff:10.0.0.1", "2001:db8::2", "10.0.0.2"}},
        {1, {"::ffff:10.0.0.1", "10.0.0.2", "2001:db8::1", "2001:db8::2"}},
        {2, {"2001:db8::1", "2001:db8::2", "::ffff:10.0.0.1", "10.0.0.2"}},
    };
    fake_resolver_t resolver;
    resolver.answers = {"2001:db8::1", "::ffff:10.0.0.1", "2001:db8::2", "10.0.0.2"};
    const io::net::scoped_resolver_api_t useResolver(resolver);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preference);
        CCommonLibSettings values;
        values.addressFamilyPreference = c.preference;
        // The override lasts only for this iteration.
        const CCommonLibSettings::ScopedTestOverride settings(values);
        EXPECT_EQ(c.expected, AddressesOf(io::net::GetAddrInfoFromName("server01", 1)));
    }
}

TEST_F(NameResolution, UnknownPreferenceFailsOnceThereIsSomethingToOrder)
{
    CCommonLibSettings values;
    values.addressFamilyPreference = 7;
    const CCommonLibSettings::ScopedTestOverride settings(values);
    fake_resolver_t resolver;
    const io::net::scoped_resolver_api_t useResolver(resolver);

    resolver.answers = {"2001:db8::1"};
    // With a single endpoint there is nothing to order, so the bad preference goes unnoticed.
    EXPECT_EQ(1u, io::net::GetAddrInfoFromName("server01", 1).size());

    resolver.answers = {"2001:db8::1", "10.0.0.2"};
    const auto e = test::ThrownBy<exc::runtime_exc_t>([] { io::net::GetAddrInfoFromName("server01", 1); });
    // The message lists the rejected preference value.
    EXPECT_EQ(test::OnlyMessage("Wrong endpoint resolving preference. Skipped arguments: [7];"), e.GetParts());
    // Both lookups freed their lists, including the one whose ordering threw.
    EXPECT_EQ(2, resolver.freed);
}

}  // namespace
