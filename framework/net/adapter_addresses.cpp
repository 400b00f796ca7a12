#include "framework/net/adapter_addresses.h"

#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/net/address_text.h"
#include "framework/net/network_policy.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/number_text.h"

#include <cstring>

namespace io {
namespace net {
namespace {

const char kAnyAddress[] = "0.0.0.0";

logging::log_section_t& Log()
{
    return logging::DefaultSection();
}

// Byte i keeps the bits of the first `length` bits of the address; /0 and
// /128 leave the address as it is.
in6_addr MaskTo(in6_addr address, ULONG length)
{
    if (length == 0 || length == 128)
        return address;
    for (ULONG i = 0; i < 16; ++i) {
        if (i * 8 >= length)
            address.s6_addr[i] = 0;
        else if (length < (i + 1) * 8)
            address.s6_addr[i] &= static_cast<unsigned char>(0xFF << (8 - length % 8));
    }
    return address;
}

bool SameAddress(const in6_addr& a, const in6_addr& b)
{
    return std::memcmp(a.s6_addr, b.s6_addr, 16) == 0;
}

std::string Text(const char* field, std::size_t size)
{
    return std::string(field, ::strnlen(field, size));
}

template <std::size_t N>
std::string Text(const char (&field)[N])
{
    return Text(field, N);
}

bool IsIsatap(const in6_addr& address)
{
    const unsigned char* b = address.s6_addr;
    return (b[8] == 0x00 || b[8] == 0x02) && b[9] == 0x00 && b[10] == 0x5E && b[11] == 0xFE;
}

// One call of GetAdaptersInfo into the buffer, which grows to the size asked for.
ULONG QueryAdaptersInfo(std::vector<char>& buffer)
{
    ULONG size = static_cast<ULONG>(buffer.size());
    const ULONG result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    if (result == ERROR_BUFFER_OVERFLOW)
        buffer.assign(size, 0);
    return result;
}

void AddIPv4Entries(const IP_ADAPTER_INFO& adapter, std::vector<local_address_t>& addresses)
{
    Log().Detail(1, strings::Format("Trying adapter '%1' '%2'.", Text(adapter.AdapterName), Text(adapter.Description)));
    for (const IP_ADDR_STRING* entry = &adapter.IpAddressList; entry; entry = entry->Next) {
        const std::string address = Text(entry->IpAddress.String);
        const std::string mask = Text(entry->IpMask.String);
        if (address == kAnyAddress) {
            Log().Detail(2, strings::Format("The adapter is skipped because ip address '%1' is incorrect.", address));
            continue;
        }
        if (mask == kAnyAddress) {
            Log().Detail(2, strings::Format("The adapter is skipped because netmask '%1' is incorrect.", mask));
            continue;
        }
        Log().Detail(2, strings::Format("Got ip address: %1, Netmask: %2", address, mask));
        addresses.push_back({local_address_t::kIPv4, address, mask, 0, Text(adapter.AdapterName)});
    }
}

}  // namespace

adapter_addresses_t QueryAdaptersAddresses(std::uint32_t family, std::uint32_t flags)
{
    adapter_addresses_t buffer(1024, 0);
    ULONG size = static_cast<ULONG>(buffer.size());
    auto query = [&] {
        return ::GetAdaptersAddresses(family, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                      &size);
    };
    ULONG result = query();
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.assign(size, 0);
        result = query();
    }
    if (result == ERROR_NO_DATA)
        return adapter_addresses_t();
    if (result != ERROR_SUCCESS) {
        throw exc::win_sys_exc_t("Can't get adapters addresses info for family '%1', flags '%2'",
                                 strings::ToString(static_cast<unsigned int>(family)),
                                 strings::ToHexString(static_cast<unsigned long>(flags)), result);
    }
    return buffer;
}

adapter_addresses_t CollectNetworkAdapters()
{
    try {
        Log().Detail("Collecting usable network adapters.");
        // Gateways are asked for too: the service reports each adapter's default gateway.
        adapter_addresses_t buffer =
            QueryAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS);
        if (!buffer.empty())
            Log().Detail(1, "Got adapters info");
        return buffer;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to get network adapters.", e);
    }
}

const IP_ADAPTER_ADDRESSES* FirstAdapter(const adapter_addresses_t& buffer)
{
    return buffer.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
}

std::string FindPrefixMask(const sockaddr_in6& address, const IP_ADAPTER_PREFIX* prefixes)
{
    for (const IP_ADAPTER_PREFIX* prefix = prefixes; prefix; prefix = prefix->Next) {
        const sockaddr* prefixAddress = prefix->Address.lpSockaddr;
        if (!prefixAddress || prefixAddress->sa_family != AF_INET6 || prefix->PrefixLength > 128)
            continue;
        const in6_addr& network = reinterpret_cast<const sockaddr_in6*>(prefixAddress)->sin6_addr;
        const bool matches = SameAddress(MaskTo(address.sin6_addr, prefix->PrefixLength), network) &&
                             !SameAddress(address.sin6_addr, network) && network.s6_addr[0] != 0xFF;
        if (!matches)
            continue;
        sockaddr_in6 mask = {};
        mask.sin6_family = AF_INET6;
        std::memset(mask.sin6_addr.s6_addr, 0xFF, 16);
        mask.sin6_addr = MaskTo(mask.sin6_addr, prefix->PrefixLength);
        return AddressToString(reinterpret_cast<const sockaddr*>(&mask));
    }
    Log().Warning(strings::Format("Cannot find valid prefix for address '%1'",
                                  AddressToString(reinterpret_cast<const sockaddr*>(&address))));
    return std::string();
}

std::vector<local_address_t> GetLocalIPv4Addresses()
{
    std::vector<local_address_t> addresses;
    if (CNetworkPolicy::Instance()->IPv4Disabled)
        return addresses;
    Log().Detail("Collecting ip v4 addresses list.");
    std::vector<char> buffer(sizeof(IP_ADAPTER_INFO), 0);
    ULONG result = QueryAdaptersInfo(buffer);
    if (result == ERROR_BUFFER_OVERFLOW) {
        result = QueryAdaptersInfo(buffer);
        if (result != ERROR_SUCCESS)
            throw exc::runtime_exc_t(strings::Format("Failed to get adapters info, error code: %1", result));
    } else if (result == ERROR_NO_DATA) {
        Log().Warning("No network adapters found.");
        return addresses;
    } else if (result != ERROR_SUCCESS) {
        throw exc::runtime_exc_t(strings::Format("Failed to get adapters info, errorcode: %1.", result));
    }
    Log().Detail(1, "Got adapters info");
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); adapter; adapter = adapter->Next)
        AddIPv4Entries(*adapter, addresses);
    return addresses;
}

std::vector<local_address_t> GetLocalIPv6Addresses()
{
    std::vector<local_address_t> addresses;
    if (CNetworkPolicy::Instance()->IPv6Disabled)
        return addresses;
    const adapter_addresses_t buffer =
        QueryAdaptersAddresses(AF_INET6, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                                             GAA_FLAG_INCLUDE_PREFIX);
    for (const IP_ADAPTER_ADDRESSES* adapter = FirstAdapter(buffer); adapter; adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            const sockaddr* socketAddress = unicast->Address.lpSockaddr;
            if (!socketAddress || socketAddress->sa_family != AF_INET6)
                throw exc::runtime_exc_t("Wrong address family when requesting IPv6 addresses");
            const auto& v6 = *reinterpret_cast<const sockaddr_in6*>(socketAddress);
            if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr) || IsIsatap(v6.sin6_addr))
                continue;
            addresses.push_back({local_address_t::kIPv6, AddressToString(socketAddress),
                                 FindPrefixMask(v6, adapter->FirstPrefix), static_cast<std::int32_t>(v6.sin6_scope_id),
                                 adapter->AdapterName ? std::string(adapter->AdapterName) : std::string()});
        }
    }
    return addresses;
}

std::vector<local_address_t> GetLocalAddresses()
{
    std::vector<local_address_t> addresses = GetLocalIPv4Addresses();
    const std::vector<local_address_t> v6 = GetLocalIPv6Addresses();
    addresses.insert(addresses.end(), v6.begin(), v6.end());
    return addresses;
}

}  // namespace net
}  // namespace io
