#pragma once
// The host part of a UNC path: Windows names an IPv6 literal host in the
// form "fe80--1s4.ipv6-literal.net" (":" -> "-", "%" -> "s", lower case).

#include <string>

namespace win {
namespace net {

// IPv6 literals (with an optional "%" zone) in the literal form; names and
// IPv4 addresses unchanged.
std::wstring ToIpv6LiteralHost(const std::wstring& host);

}  // namespace net
}  // namespace win
