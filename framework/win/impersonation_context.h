#pragma once
// Identities that file operations on UNC paths may run under: a Windows
// token, an SSPI security context or a share connection with explicit
// credentials. Sessions over one context nest per thread; the nesting counter
// tells the outermost one to revert.

#include "framework/win/handle.h"
#include "framework/win/sspi_api.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace win {

namespace net {
struct SConnectionCredentials;
}

enum class impersonation_kind_t : std::int32_t { token = 0, securityContext = 1, shareConnection = 2 };

// The share a share-connection context keeps connected.
struct SShareConnection {
    std::wstring sharePath;
};

// Impersonation depth per thread.
class CImpersonationNestingCounter {
public:
    // One level deeper on the calling thread.
    void Enter();
    // One level up on the calling thread; true when the thread is back at the
    // top and should revert (also for a thread that never entered).
    bool Leave();
    // The calling thread's depth.
    std::int32_t Depth() const;

private:
    mutable std::recursive_mutex lock_;
    std::map<std::uint32_t, std::int32_t> depths_;
};

class CImpersonationContext {
public:
    // Empty fields: no token, no security context, no share, no credentials.
    explicit CImpersonationContext(impersonation_kind_t kind);

    static boost::shared_ptr<CImpersonationContext> ForToken(boost::shared_ptr<win_handle_t> token);
    static boost::shared_ptr<CImpersonationContext> ForSecurityContext(const GUID& id);
    static boost::shared_ptr<CImpersonationContext> ForShareConnection(
        const std::wstring& sharePath, boost::shared_ptr<net::SConnectionCredentials> credentials);

    impersonation_kind_t kind;
    boost::optional<SShareConnection> connection;
    boost::shared_ptr<win_handle_t> token;
    // All zero when there is none.
    GUID securityContextId;
    boost::shared_ptr<net::SConnectionCredentials> credentials;
    boost::shared_ptr<CImpersonationNestingCounter> nesting;
};

// An SSPI security context as the code that established it registered it; it
// stays valid, and owned by that code, while registered.
struct CSecurityContextRecord {
    CtxtHandle handle;
};

// The security contexts by id.
class CImpersonationContextRegistry {
public:
    // Adds or replaces the record of `id`.
    void Register(const GUID& id, const boost::shared_ptr<CSecurityContextRecord>& record);
    // True when `id` had a record.
    bool Remove(const GUID& id);
    // The record of `id`; throws exc::runtime_exc_t "Context '{id}' not found."
    // for an unknown id.
    boost::shared_ptr<CSecurityContextRecord> GetContext(const GUID& id) const;

private:
    struct guid_less_t {
        bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
    };

    mutable std::recursive_mutex lock_;
    std::map<GUID, boost::shared_ptr<CSecurityContextRecord>, guid_less_t> contexts_;
};

}  // namespace win
