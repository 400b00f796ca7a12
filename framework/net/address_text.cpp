#include "framework/net/address_text.h"

#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/net/winsock.h"

#include <cstring>

namespace io {
namespace net {
namespace {

// Throws unless the text converts; inet_pton gives 0 for a malformed text
// without setting an error code.
void TextToAddress(int family, const std::string& text, void* address)
{
    const int result = ::inet_pton(family, text.c_str(), address);
    if (result == 1)
        return;
    if (result == 0)
        throw exc::runtime_exc_t("Invalid address text: [%1]", text);
    throw exc::win_sys_exc_t("Cannot convert address text: [%1]", text,
                             static_cast<std::uint32_t>(::WSAGetLastError()));
}

}  // namespace

bool IsIPv6Address(const std::string& text)
{
    try {
        EnsureWinsock();
        in6_addr address;
        return ::inet_pton(AF_INET6, text.substr(0, text.find('%')).c_str(), &address) == 1;
    } catch (const std::exception&) {
        return false;
    }
}

std::string ToIPv4MappedAddress(const std::string& ipv4)
{
    try {
        EnsureWinsock();
        in_addr v4;
        TextToAddress(AF_INET, ipv4, &v4);
        sockaddr_in6 v6 = {};
        v6.sin6_family = AF_INET6;
        if (v4.s_addr != 0) {
            v6.sin6_addr.s6_addr[10] = 0xFF;
            v6.sin6_addr.s6_addr[11] = 0xFF;
            std::memcpy(&v6.sin6_addr.s6_addr[12], &v4, 4);
        }
        return AddressToString(reinterpret_cast<const sockaddr*>(&v6));
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Can't convert address [%1] from IPv4 to IPv4-mapped", ipv4, e);
    }
}

std::string AddressToString(const sockaddr* address)
{
    EnsureWinsock();
    char text[65] = {};
    const char* converted = nullptr;
    if (address->sa_family == AF_INET) {
        auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        converted = ::inet_ntop(AF_INET, &v4->sin_addr, text, 22);
    } else if (address->sa_family == AF_INET6) {
        auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        converted = ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
    } else {
        throw exc::runtime_exc_t(strings::Format("Unknown address family: '%1'", static_cast<int>(address->sa_family)));
    }
    if (!converted) {
        throw exc::win_sys_exc_t("Cannot get string representation of IP address",
                                 static_cast<std::uint32_t>(::WSAGetLastError()));
    }
    return text;
}

bool IsIPv4Mapped(const in6_addr& address)
{
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(address.s6_addr, prefix, sizeof(prefix)) == 0;
}

}  // namespace net
}  // namespace io
