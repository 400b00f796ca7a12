#pragma once
// Checks on the values that the network configuration puts onto netsh and
// ipconfig command lines. They come from config.xml and the registry, which
// the service does not control: a value with blanks, quotes or other text
// would add its own arguments to a command.

#include "toolssvc/spec/restore_spec.h"

#include <string>

namespace toolssvc {

// A text that inet_pton accepts whole for the family (AF_INET, AF_INET6):
// no zone, no blanks.
bool IsAddressOfFamily(const std::wstring& text, int family);
// An IPv6 address, "%" and its zone as Windows writes it: the interface
// index in decimal digits, within 32 bits ("fe80::1%12"). A link-local peer
// can only be named so; inet_pton refuses the zone.
bool IsScopedIpv6Address(const std::wstring& text);
// "0" to "128", decimal digits only.
bool IsIpv6PrefixLength(const std::wstring& text);

// The address and the mask of the entry's family (a dotted mask for IPv4, a
// prefix length for IPv6), and a gateway that is empty or of the same family.
bool IsValidIpv4Entry(const SNetworkAddress& entry);
bool IsValidIpv6Entry(const SNetworkAddress& entry);
// An IPv4 or an IPv6 address, the latter also with a zone.
bool IsValidDnsServer(const std::wstring& address);
// An IPv6 address with or without a zone: the server belongs to netsh's ipv6
// context.
bool IsIpv6DnsServer(const std::wstring& address);

// False for a name that cannot be quoted safely: one with a double quote or a
// control character, or one that ends in "\" (it would escape the closing
// quote).
bool IsQuotableConnectionName(const std::wstring& name);

// How a skipped entry is named in its warning.
std::string DescribeAddressEntry(const SNetworkAddress& entry);

}  // namespace toolssvc
