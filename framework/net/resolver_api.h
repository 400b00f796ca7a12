#pragma once
// The system resolver calls, behind a replaceable implementation: tests
// answer names with scoped_resolver_api_t so no lookup leaves the machine.

#include <winsock2.h>
#include <ws2tcpip.h>

namespace io {
namespace net {

class resolver_api_t {
public:
    virtual ~resolver_api_t() = default;
    // getaddrinfo's contract: 0 and a list, or an error code.
    virtual int GetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) = 0;
    virtual void FreeAddrInfo(addrinfo* list) = 0;
};

// The implementation in use: the system's, unless a scoped replacement lives.
resolver_api_t& ResolverApi();

// Puts `api` in place until destroyed, then restores the previous one.
// Replacements nest; the caller keeps `api` alive.
class scoped_resolver_api_t {
public:
    explicit scoped_resolver_api_t(resolver_api_t& api);
    ~scoped_resolver_api_t();
    scoped_resolver_api_t(const scoped_resolver_api_t&) = delete;
    scoped_resolver_api_t& operator=(const scoped_resolver_api_t&) = delete;

private:
    resolver_api_t* previous_;
};

}  // namespace net
}  // namespace io
