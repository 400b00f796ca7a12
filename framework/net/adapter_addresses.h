#pragma once
// The local adapters' addresses: Windows' raw adapter-address list, and the
// local IPv4 and IPv6 addresses with their masks.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace io {
namespace net {

struct local_address_t {
    enum kind_t : std::int32_t { kIPv4 = 0, kIPv6 = 1 };

    std::int32_t kind = kIPv4;
    std::string address;
    // Dotted IPv4 netmask, IPv6 prefix mask ("ffff:ffff:ffff:ffff::" for /64),
    // or empty when no prefix matched.
    std::string mask;
    std::int32_t scopeId = 0;
    // The adapter's GUID text.
    std::string adapterName;
};

// A chain of IP_ADAPTER_ADDRESSES from the start of the buffer, valid while
// the buffer lives. Empty when Windows reported no adapters.
using adapter_addresses_t = std::vector<char>;

adapter_addresses_t QueryAdaptersAddresses(std::uint32_t family, std::uint32_t flags);
// All families, with prefixes and gateways.
adapter_addresses_t CollectNetworkAdapters();
// The first adapter record of a list, or null for an empty one.
const IP_ADAPTER_ADDRESSES* FirstAdapter(const adapter_addresses_t& buffer);

// The mask of the first prefix in the chain that holds the address, or empty
// text (and a warning) when none does. Host (/128) and multicast prefixes
// never match.
std::string FindPrefixMask(const sockaddr_in6& address, const IP_ADAPTER_PREFIX* prefixes);

std::vector<local_address_t> GetLocalIPv4Addresses();
std::vector<local_address_t> GetLocalIPv6Addresses();
// The IPv4 list followed by the IPv6 list.
std::vector<local_address_t> GetLocalAddresses();

}  // namespace net
}  // namespace io
