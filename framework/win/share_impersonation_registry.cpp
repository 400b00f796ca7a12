#include "framework/win/share_impersonation_registry.h"

#include "framework/exc/exc_base.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/win/impersonation_session.h"
#include "framework/win/paths.h"

#include <boost/make_shared.hpp>

#include <chrono>

namespace win {
namespace {

std::int64_t MonotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

boost::shared_ptr<win_impersonation_session_t> SessionFor(const boost::shared_ptr<CImpersonationContext>& context)
{
    return boost::make_shared<win_impersonation_session_t>(context);
}

const char kSessionLine[] = "File operations for path '{}' will be performed under impersonation context.";

}  // namespace

CShareImpersonationRegistry::CShareImpersonationRegistry(std::int32_t logIntervalSeconds)
    : logInterval_(logIntervalSeconds)
{
}

net::CUncPath CShareImpersonationRegistry::ParseForRegistration(const std::wstring& uncPath)
{
    const boost::optional<net::CUncPath> parsed = net::CUncPath::Parse(uncPath);
    if (!parsed)
        throw exc::runtime_exc_t("Cannot register an impersonation context for a path that is not UNC: [%1]",
                                 strings::WideToUtf8NoThrow(uncPath));
    return *parsed;
}

void CShareImpersonationRegistry::Register(const std::wstring& uncPath,
                                           const boost::shared_ptr<CImpersonationContext>& context)
{
    const net::CUncPath parsed = ParseForRegistration(uncPath);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    (parsed.share ? byShare_ : byServer_)[parsed.root] = context;
}

bool CShareImpersonationRegistry::Remove(const std::wstring& uncPath)
{
    const net::CUncPath parsed = ParseForRegistration(uncPath);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return (parsed.share ? byShare_ : byServer_).erase(parsed.root) != 0;
}

boost::shared_ptr<CImpersonationContext> CShareImpersonationRegistry::FindForPath(const net::CUncPath& path) const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto share = byShare_.find(path.root);
    if (share != byShare_.end())
        return share->second;
    const auto server = byServer_.find(L"\\\\" + path.server);
    return server != byServer_.end() ? server->second : boost::shared_ptr<CImpersonationContext>();
}

bool CShareImpersonationRegistry::ShouldLogShare(const net::CUncPath& path)
{
    const std::int64_t now = MonotonicNanoseconds();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = lastLogged_.find(path.root);
    if (found != lastLogged_.end() && found->second + std::int64_t(logInterval_) * 1000000000 >= now)
        return false;
    lastLogged_[path.root] = now;
    return true;
}

impersonation_lookup_t CShareImpersonationRegistry::LookupForPath(const std::wstring& path)
{
    impersonation_lookup_t lookup;
    const boost::optional<net::CUncPath> parsed = net::CUncPath::Parse(path);
    if (!parsed)
        return lookup;
    lookup.context = FindForPath(*parsed);
    if (ShouldLogShare(*parsed)) {
        lookup.logged = true;
        const std::string root = strings::WideToUtf8NoThrow(parsed->root);
        logging::DefaultSection().Info(lookup.context
                                           ? strings::Format("Found impersonation context for share [{}]", root)
                                           : strings::Format("No impersonation context found for path [{}]", root));
    }
    return lookup;
}

impersonation_lookup_t CShareImpersonationRegistry::LookupForNarrowPath(const std::string& path)
{
    impersonation_lookup_t lookup;
    try {
        lookup = LookupForPath(strings::AnsiToWide(path));
    } catch (const std::exception& e) {
        logging::DefaultSection().Error(e);
    }
    if (lookup.context)
        return lookup;
    try {
        return LookupForPath(strings::Utf8ToWide(path));
    } catch (const std::exception& e) {
        logging::DefaultSection().Error(e);
    }
    return impersonation_lookup_t();
}

boost::shared_ptr<win_impersonation_session_t> CShareImpersonationRegistry::GetSessionForPath(const std::wstring& path)
{
    const impersonation_lookup_t lookup = LookupForPath(path);
    if (!lookup.context)
        return boost::shared_ptr<win_impersonation_session_t>();
    if (lookup.logged)
        logging::DefaultSection().Info(strings::Format(kSessionLine, strings::WideToAnsiNoThrow(path)));
    return SessionFor(lookup.context);
}

boost::shared_ptr<win_impersonation_session_t> CShareImpersonationRegistry::GetSessionForPathUtf8(
    const std::string& path)
{
    if (!fs::IsUncPath(strings::Utf8ToWide(path)))
        return SessionFor(nullptr);
    const impersonation_lookup_t lookup = LookupForNarrowPath(path);
    if (!lookup.context)
        return SessionFor(nullptr);
    if (lookup.logged)
        logging::DefaultSection().Info(strings::Format(kSessionLine, path));
    return SessionFor(lookup.context);
}

}  // namespace win
