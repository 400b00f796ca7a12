#include "framework/net/name_resolution.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/net/address_text.h"
#include "framework/net/network_policy.h"
#include "framework/net/resolver_api.h"
#include "framework/net/winsock.h"
#include "framework/strings/conversion.h"
#include "framework/strings/number_text.h"
#include "framework/system/settings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace io {
namespace net {
namespace {

void CheckPolicy(const CNetworkPolicy& policy, const std::string& host)
{
    in_addr v4;
    if (policy.IPv4Disabled && ::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        throw exc::runtime_exc_t(
            "io::net::GetAddrInfoFromName: cannot resolve IPv4 address [%1]. IPv4 is disabled by policy", host);
    }
    if (policy.IPv6Disabled && IsIPv6Address(host)) {
        throw exc::runtime_exc_t(
            "io::net::GetAddrInfoFromName: cannot resolve IPv6 address [%1]. IPv6 is disabled by policy", host);
    }
}

addrinfo MakeHints(const CNetworkPolicy& policy)
{
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    if (policy.IPv6Disabled) {
        hints.ai_family = AF_INET;
    } else {
        hints.ai_family = AF_INET6;
        hints.ai_flags = policy.IPv4Disabled ? 0 : AI_V4MAPPED | AI_ALL;
    }
    return hints;
}

resolved_endpoint_t ToEndpoint(const addrinfo& entry)
{
    resolved_endpoint_t endpoint;
    endpoint.socketType = entry.ai_socktype;
    endpoint.protocol = entry.ai_protocol;
    endpoint.family = entry.ai_family;
    endpoint.addressLength = entry.ai_addrlen;
    if (entry.ai_addr)
        std::memcpy(&endpoint.address, entry.ai_addr, std::min(entry.ai_addrlen, sizeof(endpoint.address)));
    return endpoint;
}

bool IsIPv4Endpoint(const resolved_endpoint_t& endpoint)
{
    if (endpoint.family == AF_INET)
        return true;
    return endpoint.family == AF_INET6 &&
           IsIPv4Mapped(reinterpret_cast<const sockaddr_in6&>(endpoint.address).sin6_addr);
}

void SortByPreference(std::vector<resolved_endpoint_t>& endpoints)
{
    const std::uint32_t preference = CCommonLibSettings::Instance().addressFamilyPreference;
    // Stable, so endpoints of one family keep the resolver's order.
    std::stable_sort(endpoints.begin(), endpoints.end(),
                     [preference](const resolved_endpoint_t& a, const resolved_endpoint_t& b) {
                         switch (preference) {
                         case 0: return false;
                         case 1: return IsIPv4Endpoint(a) && !IsIPv4Endpoint(b);
                         case 2: return !IsIPv4Endpoint(a) && IsIPv4Endpoint(b);
                         default:
                             throw exc::runtime_exc_t("Wrong endpoint resolving preference",
                                                      strings::ToString(static_cast<unsigned int>(preference)));
                         }
                     });
}

}  // namespace

std::vector<resolved_endpoint_t> GetAddrInfoFromName(const std::string& host, std::uint16_t port)
{
    EnsureWinsock();
    const boost::shared_ptr<CNetworkPolicy> policy = CNetworkPolicy::Instance();
    CheckPolicy(*policy, host);
    const addrinfo hints = MakeHints(*policy);

    resolver_api_t& resolver = ResolverApi();
    addrinfo* list = nullptr;
    const int result =
        resolver.GetAddrInfo(host.c_str(), strings::ToString(static_cast<unsigned int>(port)).c_str(), &hints, &list);
    if (!list)
        throw exc::runtime_exc_t("Failed to resolve name: %1. Error: %2", host, ResolverErrorText(result));
    const std::unique_ptr<addrinfo, std::function<void(addrinfo*)>> owner(list, [&resolver](addrinfo* chain) {
        resolver.FreeAddrInfo(chain);
    });

    std::vector<resolved_endpoint_t> endpoints;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next)
        endpoints.push_back(ToEndpoint(*entry));
    SortByPreference(endpoints);
    return endpoints;
}

std::string ResolverErrorText(int code)
{
    // What gai_strerror gives, without its shared static buffer.
    return strings::WideToUtf8NoThrow(
        exc::SystemMessageText(static_cast<std::uint32_t>(code), nullptr, exc::message_lines_t::kMaxWidth));
}

}  // namespace net
}  // namespace io
