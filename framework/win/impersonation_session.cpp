#include "framework/win/impersonation_session.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/logging/log_section.h"
#include "framework/logging/trace.h"
#include "framework/strings/hex_text.h"
#include "framework/system/common_lib_ctx.h"
#include "framework/system/singleton_manager.h"
#include "framework/win/persistent_connection.h"

#include <boost/make_shared.hpp>

#include <cstring>

namespace win {
namespace {

bool HasToken(const CImpersonationContext& context)
{
    return context.token && !context.token->IsEmpty();
}

bool IsZero(const GUID& id)
{
    static const GUID zero = {};
    return std::memcmp(&id, &zero, sizeof(GUID)) == 0;
}

boost::shared_ptr<CSecurityContextRecord> SecurityContextRecord(const GUID& id)
{
    const boost::shared_ptr<CSecurityContextRecord> record =
        CCommonLibCtx::Instance()->ContextRegistry().GetContext(id);
    if (!record)
        throw exc::runtime_exc_t("Security context is null.");
    return record;
}

std::string StatusText(SECURITY_STATUS status)
{
    return strings::ToHexString(static_cast<unsigned long>(status));
}

boost::shared_ptr<net::CPersistentConnectionMngr> ConnectionManager()
{
    return util::CSingletonManager::Get<net::CPersistentConnectionMngr>();
}

}  // namespace

win_impersonation_session_t::win_impersonation_session_t(boost::shared_ptr<CImpersonationContext> context)
    : context_(std::move(context)), threadToken_(boost::make_shared<win_handle_t>(INVALID_HANDLE_VALUE))
{
    Impersonate();
}

win_impersonation_session_t::~win_impersonation_session_t()
{
    if (context_ && impersonated_) {
        try {
            Revert();
        } catch (const std::exception& e) {
            logging::DefaultSection().Error(e);
        }
    }
    threadToken_.reset();
    context_.reset();
}

void win_impersonation_session_t::Impersonate()
{
    if (!context_)
        return;
    try {
        switch (context_->kind) {
        case impersonation_kind_t::token: ImpersonateToken(); break;
        case impersonation_kind_t::securityContext: ImpersonateSecurityContext(); break;
        case impersonation_kind_t::shareConnection: AcquireShare(); break;
        }
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to impersonate user.", e);
    }
}

// A session whose token cannot be taken on fails, so that the file operation
// never runs under the service's own account by mistake.
void win_impersonation_session_t::ImpersonateToken()
{
    if (!HasToken(*context_))
        return;
    HANDLE duplicate = nullptr;
    if (!::DuplicateToken(context_->token->Get(), SecurityImpersonation, &duplicate))
        throw exc::win_sys_exc_t("Failed to duplicate the impersonation token.", ::GetLastError());
    threadToken_->Reset(duplicate);
    if (!::ImpersonateLoggedOnUser(threadToken_->Get()))
        throw exc::win_sys_exc_t("Failed to impersonate thread.", ::GetLastError());
    impersonated_ = true;
    context_->nesting->Enter();
}

void win_impersonation_session_t::ImpersonateSecurityContext()
{
    if (IsZero(context_->securityContextId))
        return;
    const boost::shared_ptr<CSecurityContextRecord> record = SecurityContextRecord(context_->securityContextId);
    logging::trace_t trace(logging::DefaultSection(), "Impersonating security context.");
    const SECURITY_STATUS status = SspiApi().ImpersonateContext(&record->handle);
    if (status != 0)
        throw exc::runtime_exc_t("Security context failed to impersonate: %1.", StatusText(status));
    trace.Done();
    impersonated_ = true;
    context_->nesting->Enter();
}

void win_impersonation_session_t::AcquireShare()
{
    if (!context_->credentials)
        return;
    ConnectionManager()->Acquire(context_->connection.value().sharePath, context_->credentials);
    impersonated_ = true;
    context_->nesting->Enter();
}

void win_impersonation_session_t::Revert()
{
    try {
        switch (context_->kind) {
        case impersonation_kind_t::token: RevertToken(); break;
        case impersonation_kind_t::securityContext: RevertSecurityContext(); break;
        case impersonation_kind_t::shareConnection: ReleaseShare(); break;
        }
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Impersonation session failed to revert to self.", e);
    }
}

void win_impersonation_session_t::RevertToken()
{
    if (HasToken(*context_) && context_->nesting->Leave())
        ::RevertToSelf();
}

void win_impersonation_session_t::RevertSecurityContext()
{
    if (!context_->nesting->Leave() || IsZero(context_->securityContextId))
        return;
    const boost::shared_ptr<CSecurityContextRecord> record = SecurityContextRecord(context_->securityContextId);
    logging::trace_t trace(logging::DefaultSection(), "Reverting security context.");
    const SECURITY_STATUS status = SspiApi().RevertContext(&record->handle);
    if (status != 0)
        throw exc::runtime_exc_t("Security context failed to revert to self: %1.", StatusText(status));
    trace.Done();
}

// Every session that acquired the share releases it once, nested or not, so
// the connection's user count returns to where it was.
void win_impersonation_session_t::ReleaseShare()
{
    if (!context_->credentials)
        return;
    context_->nesting->Leave();
    ConnectionManager()->Release(context_->connection.value().sharePath);
}

}  // namespace win
