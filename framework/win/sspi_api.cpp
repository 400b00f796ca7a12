/*
 * Chooses the implementation that SspiApi returns. A live scoped replacement wins; otherwise
 * SspiApi returns one system implementation that forwards to ImpersonateSecurityContext and
 * RevertSecurityContext.
 */
#include "framework/win/sspi_api.h"

#include <atomic>

namespace win {
namespace {

class system_sspi_api_t : public sspi_api_t {
public:
    SECURITY_STATUS ImpersonateContext(CtxtHandle* context) override { return ::ImpersonateSecurityContext(context); }

    SECURITY_STATUS RevertContext(CtxtHandle* context) override { return ::RevertSecurityContext(context); }
};

std::atomic<sspi_api_t*> replacementApi{nullptr};

}  // namespace

sspi_api_t& SspiApi()
{
    if (sspi_api_t* replacement = replacementApi.load())
        return *replacement;
    // Never destroyed: a session may still revert while the process exits.
    static sspi_api_t* const systemApi = new system_sspi_api_t();
    return *systemApi;
}

// exchange installs `api` and returns the former pointer in one atomic step, so nested scopes
// restore their predecessors in reverse order.
scoped_sspi_api_t::scoped_sspi_api_t(sspi_api_t& api) : previous_(replacementApi.exchange(&api)) {}

scoped_sspi_api_t::~scoped_sspi_api_t()
{
    replacementApi.store(previous_);
}

}  // namespace win
