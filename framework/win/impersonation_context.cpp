#include "framework/win/impersonation_context.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/uuid_text.h"

#include <boost/make_shared.hpp>

namespace win {

void CImpersonationNestingCounter::Enter()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ++depths_[::GetCurrentThreadId()];
}

bool CImpersonationNestingCounter::Leave()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = depths_.find(::GetCurrentThreadId());
    if (found == depths_.end())
        return true;
    if (--found->second >= 1)
        return false;
    depths_.erase(found);
    return true;
}

std::int32_t CImpersonationNestingCounter::Depth() const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = depths_.find(::GetCurrentThreadId());
    return found == depths_.end() ? 0 : found->second;
}

CImpersonationContext::CImpersonationContext(impersonation_kind_t kind)
    : kind(kind), securityContextId(), nesting(boost::make_shared<CImpersonationNestingCounter>())
{
}

boost::shared_ptr<CImpersonationContext> CImpersonationContext::ForToken(boost::shared_ptr<win_handle_t> token)
{
    const auto context = boost::make_shared<CImpersonationContext>(impersonation_kind_t::token);
    context->token = std::move(token);
    return context;
}

boost::shared_ptr<CImpersonationContext> CImpersonationContext::ForSecurityContext(const GUID& id)
{
    const auto context = boost::make_shared<CImpersonationContext>(impersonation_kind_t::securityContext);
    context->securityContextId = id;
    return context;
}

boost::shared_ptr<CImpersonationContext> CImpersonationContext::ForShareConnection(
    const std::wstring& sharePath, boost::shared_ptr<net::SConnectionCredentials> credentials)
{
    const auto context = boost::make_shared<CImpersonationContext>(impersonation_kind_t::shareConnection);
    context->connection = SShareConnection{sharePath};
    context->credentials = std::move(credentials);
    return context;
}

void CImpersonationContextRegistry::Register(const GUID& id, const boost::shared_ptr<CSecurityContextRecord>& record)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    contexts_[id] = record;
}

bool CImpersonationContextRegistry::Remove(const GUID& id)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return contexts_.erase(id) != 0;
}

boost::shared_ptr<CSecurityContextRecord> CImpersonationContextRegistry::GetContext(const GUID& id) const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = contexts_.find(id);
    if (found == contexts_.end())
        throw exc::runtime_exc_t("Context '%1' not found.", strings::UuidToString(id));
    return found->second;
}

}  // namespace win
