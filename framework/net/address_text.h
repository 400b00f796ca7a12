#pragma once
// Text forms of IP addresses.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace io {
namespace net {

// True when the text, cut at its first "%" (a zone), is an IPv6 address.
// Never throws.
bool IsIPv6Address(const std::string& text);

// "10.0.0.1" -> "::ffff:10.0.0.1"; "0.0.0.0" -> "::". A text that is no
// IPv4 address throws, with a part naming the text.
std::string ToIPv4MappedAddress(const std::string& ipv4);

// The address of an AF_INET or AF_INET6 socket address, without a scope id.
std::string AddressToString(const sockaddr* address);

// Bytes 0 to 9 zero, bytes 10 and 11 0xFF: an IPv4 address in IPv6 form.
bool IsIPv4Mapped(const in6_addr& address);

}  // namespace net
}  // namespace io
