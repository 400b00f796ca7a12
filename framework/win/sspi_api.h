#pragma once
// The two SSPI calls that impersonate a security context and revert it,
// behind one replaceable implementation. Wine has no working SSPI security
// contexts, so tests put their own in place with scoped_sspi_api_t.

#include <windows.h>

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <sspi.h>

namespace win {

class sspi_api_t {
public:
    virtual ~sspi_api_t() = default;
    virtual SECURITY_STATUS ImpersonateContext(CtxtHandle* context) = 0;
    virtual SECURITY_STATUS RevertContext(CtxtHandle* context) = 0;
};

// The implementation in use: the system's, unless a scoped replacement lives.
sspi_api_t& SspiApi();

// Puts `api` in place of the current implementation until destroyed, then
// restores the previous one. Replacements nest; the caller keeps `api` alive.
class scoped_sspi_api_t {
public:
    explicit scoped_sspi_api_t(sspi_api_t& api);
    ~scoped_sspi_api_t();
    scoped_sspi_api_t(const scoped_sspi_api_t&) = delete;
    scoped_sspi_api_t& operator=(const scoped_sspi_api_t&) = delete;

private:
    sspi_api_t* previous_;
};

}  // namespace win
