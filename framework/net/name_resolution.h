#pragma once
// Resolving a host name and port to TCP endpoints under the process's
// address-family policy and the settings' order preference.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace io {
namespace net {

struct resolved_endpoint_t {
    std::int32_t socketType = 0;
    std::int32_t protocol = 0;
    std::int32_t family = 0;
    std::size_t addressLength = 0;
    SOCKADDR_STORAGE address = {};
};

// Never returns an empty list: failure to resolve throws exc::runtime_exc_t.
std::vector<resolved_endpoint_t> GetAddrInfoFromName(const std::string& host, std::uint16_t port);

// The resolver's text for a getaddrinfo error code.
std::string ResolverErrorText(int code);

}  // namespace net
}  // namespace io
