/*
 * Decides whether text from the spec or registry may be placed on a netsh or ipconfig command
 * line. Address checks first restrict the text to printable ASCII without blanks, then require
 * inet_pton to accept it whole. Zoned IPv6, prefix lengths and connection names each get their own
 * character rules.
 */
#include "toolssvc/commands/netsh_values.h"

#include "framework/net/winsock.h"
#include "framework/strings/conversion.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace toolssvc {
namespace {

// Bytes 0x21 to 0x7E: blanks and non-ASCII are refused before each wchar_t is narrowed to a char,
// so the narrowing cannot change a character.
bool IsPrintableAscii(wchar_t c)
{
    return c > L' ' && c < 0x7F;
}

bool IsControlCharacter(wchar_t c)
{
    // C0 controls, DEL and the C1 range 0x80 to 0x9F.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

bool IsAddressOfFamily(const std::wstring& text, int family)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsPrintableAscii))
        return false;
    try {
        io::net::EnsureWinsock();
    } catch (const std::exception&) {
        return false;
    }
    const std::string narrow(text.begin(), text.end());
    // in6_addr is large enough for the result of either family.
    in6_addr address;
    return ::inet_pton(family, narrow.c_str(), &address) == 1;
}

bool IsScopedIpv6Address(const std::wstring& text)
{
    const std::size_t percent = text.find(L'%');
    // A "%" at the end, or no "%" at all, is refused.
    if (percent == std::wstring::npos || percent + 1 == text.size())
        return false;
    std::uint64_t zone = 0;
    for (std::size_t i = percent + 1; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c < L'0' || c > L'9')
            return false;
        zone = zone * 10 + static_cast<unsigned>(c - L'0');
        // Checked after each digit, so the 64-bit sum never overflows: "fe80::1%4294967296" is
        // refused at its last digit.
        if (zone > 0xFFFFFFFFu)
            return false;
    }
    return IsAddressOfFamily(text.substr(0, percent), AF_INET6);
}

bool IsIpv6PrefixLength(const std::wstring& text)
{
    // At most three digits, so stoi cannot overflow: "007" gives 7 and is accepted, while "129" is
    // refused.
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return false;
    return std::stoi(text) <= 128;
}

bool IsValidIpv4Entry(const SNetworkAddress& entry)
{
    return IsAddressOfFamily(entry.IPAddress, AF_INET) && IsAddressOfFamily(entry.NetMask, AF_INET) &&
           (entry.Gateway.empty() || IsAddressOfFamily(entry.Gateway, AF_INET));
}

bool IsValidIpv6Entry(const SNetworkAddress& entry)
{
    return IsAddressOfFamily(entry.IPAddress, AF_INET6) && IsIpv6PrefixLength(entry.NetMask) &&
           (entry.Gateway.empty() || IsAddressOfFamily(entry.Gateway, AF_INET6));
}

bool IsValidDnsServer(const std::wstring& address)
{
    return IsAddressOfFamily(address, AF_INET) || IsIpv6DnsServer(address);
}

bool IsIpv6DnsServer(const std::wstring& address)
{
    return IsAddressOfFamily(address, AF_INET6) || IsScopedIpv6Address(address);
}

bool IsQuotableConnectionName(const std::wstring& name)
{
    // An empty name passes all three tests.
    return (name.empty() || name.back() != L'\\') && name.find(L'"') == std::wstring::npos &&
           std::none_of(name.begin(), name.end(), IsControlCharacter);
}

std::string DescribeAddressEntry(const SNetworkAddress& entry)
{
    return "IP address '" + strings::WideToUtf8NoThrow(entry.IPAddress) + "', net mask '" +
           strings::WideToUtf8NoThrow(entry.NetMask) + "', gateway '" + strings::WideToUtf8NoThrow(entry.Gateway) + "'";
}

}  // namespace toolssvc
