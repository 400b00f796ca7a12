#pragma once
// Which impersonation context a UNC path's file operations run under: the
// context registered for its share, else the one registered for its server.

#include "framework/win/impersonation_context.h"
#include "framework/win/unc_path.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

namespace win {

class win_impersonation_session_t;

struct impersonation_lookup_t {
    boost::shared_ptr<CImpersonationContext> context;
    // True when the lookup wrote its line for the share.
    bool logged = false;
};

class CShareImpersonationRegistry {
public:
    // Lookup lines are written at most once per `logIntervalSeconds` and share.
    explicit CShareImpersonationRegistry(std::int32_t logIntervalSeconds);
    CShareImpersonationRegistry(const CShareImpersonationRegistry&) = delete;
    CShareImpersonationRegistry& operator=(const CShareImpersonationRegistry&) = delete;

    // Registers `context` for the share of a UNC path (\\server\share...), or
    // for the server when the path names only a server (\\server). Replaces an
    // earlier registration; throws exc::runtime_exc_t for a path that is not UNC.
    void Register(const std::wstring& uncPath, const boost::shared_ptr<CImpersonationContext>& context);
    // Removes what Register stored for the same path; true when there was one.
    bool Remove(const std::wstring& uncPath);

    // The share's context, else the server's, else empty.
    boost::shared_ptr<CImpersonationContext> FindForPath(const net::CUncPath& path) const;
    // True, and noted, when no line was written for the path's root within the interval.
    bool ShouldLogShare(const net::CUncPath& path);
    // Empty for a path that is not UNC; writes one line per share and interval.
    impersonation_lookup_t LookupForPath(const std::wstring& path);
    // Tries the path as ANSI text, then as UTF-8; failures are logged and
    // count as no context.
    impersonation_lookup_t LookupForNarrowPath(const std::string& path);

    // A session over the path's context, or empty when there is none.
    boost::shared_ptr<win_impersonation_session_t> GetSessionForPath(const std::wstring& path);
    // Always a session; one without a context does nothing. Throws when the
    // path is not valid UTF-8.
    boost::shared_ptr<win_impersonation_session_t> GetSessionForPathUtf8(const std::string& path);

    std::int32_t LogInterval() const { return logInterval_; }

private:
    struct no_case_less_t {
        bool operator()(const std::wstring& a, const std::wstring& b) const
        {
            return ::_wcsicmp(a.c_str(), b.c_str()) < 0;
        }
    };
    using context_map_t = std::map<std::wstring, boost::shared_ptr<CImpersonationContext>, no_case_less_t>;

    static net::CUncPath ParseForRegistration(const std::wstring& uncPath);

    mutable std::recursive_mutex lock_;
    context_map_t byShare_;
    context_map_t byServer_;
    // Monotonic nanoseconds of the last line per root.
    std::map<std::wstring, std::int64_t> lastLogged_;
    std::int32_t logInterval_;
};

}  // namespace win
