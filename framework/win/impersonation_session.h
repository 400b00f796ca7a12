#pragma once
// One scoped impersonation: the constructor makes the calling thread take the
// context's identity, the destructor gives it back. Sessions over one context
// nest on a thread; the thread keeps the identity until the outermost ends.
// A session is used and destroyed on the thread that made it.

#include "framework/win/handle.h"
#include "framework/win/impersonation_context.h"

#include <boost/shared_ptr.hpp>

namespace win {

class win_impersonation_session_t {
public:
    // Impersonates at once; throws with the trace "Failed to impersonate
    // user." when that fails, and then leaves the thread as it was. A session
    // without a context does nothing.
    explicit win_impersonation_session_t(boost::shared_ptr<CImpersonationContext> context);
    // Reverts; never throws, a failure is logged.
    ~win_impersonation_session_t();
    win_impersonation_session_t(const win_impersonation_session_t&) = delete;
    win_impersonation_session_t& operator=(const win_impersonation_session_t&) = delete;

    bool IsImpersonated() const { return impersonated_; }
    const boost::shared_ptr<CImpersonationContext>& Context() const { return context_; }

private:
    void Impersonate();
    void ImpersonateToken();
    void ImpersonateSecurityContext();
    void AcquireShare();

    void Revert();
    void RevertToken();
    void RevertSecurityContext();
    void ReleaseShare();

    boost::shared_ptr<CImpersonationContext> context_;
    boost::shared_ptr<win_handle_t> threadToken_;
    bool impersonated_ = false;
};

}  // namespace win
