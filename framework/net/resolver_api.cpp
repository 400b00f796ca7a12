#include "framework/net/resolver_api.h"

#include <atomic>

namespace io {
namespace net {
namespace {

class system_resolver_api_t : public resolver_api_t {
public:
    int GetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) override
    {
        return ::getaddrinfo(host, service, hints, result);
    }

    void FreeAddrInfo(addrinfo* list) override { ::freeaddrinfo(list); }
};

std::atomic<resolver_api_t*> g_replacement{nullptr};

}  // namespace

resolver_api_t& ResolverApi()
{
    if (resolver_api_t* replacement = g_replacement.load())
        return *replacement;
    static system_resolver_api_t systemApi;
    return systemApi;
}

scoped_resolver_api_t::scoped_resolver_api_t(resolver_api_t& api) : previous_(g_replacement.exchange(&api)) {}

scoped_resolver_api_t::~scoped_resolver_api_t()
{
    g_replacement.store(previous_);
}

}  // namespace net
}  // namespace io
