#include "framework/win/privileges.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/win/handle.h"

#include <boost/optional.hpp>

#include <iterator>
#include <memory>

namespace win {
namespace privileges {
namespace {

const wchar_t* const kNames[] = {
    L"SeCreateTokenPrivilege",
    L"SeAssignPrimaryTokenPrivilege",
    L"SeLockMemoryPrivilege",
    L"SeIncreaseQuotaPrivilege",
    L"SeUnsolicitedInputPrivilege",
    L"SeMachineAccountPrivilege",
    L"SeTcbPrivilege",
    L"SeSecurityPrivilege",
    L"SeTakeOwnershipPrivilege",
    L"SeLoadDriverPrivilege",
    L"SeSystemProfilePrivilege",
    L"SeSystemtimePrivilege",
    L"SeProfileSingleProcessPrivilege",
    L"SeIncreaseBasePriorityPrivilege",
    L"SeCreatePagefilePrivilege",
    L"SeCreatePermanentPrivilege",
    L"SeBackupPrivilege",
    L"SeRestorePrivilege",
    L"SeShutdownPrivilege",
    L"SeDebugPrivilege",
    L"SeAuditPrivilege",
    L"SeSystemEnvironmentPrivilege",
    L"SeChangeNotifyPrivilege",
    L"SeRemoteShutdownPrivilege",
    L"SeUndockPrivilege",
    L"SeSyncAgentPrivilege",
    L"SeEnableDelegationPrivilege",
    L"SeManageVolumePrivilege",
    L"SeImpersonatePrivilege",
    L"SeCreateGlobalPrivilege",
    L"SeTrustedCredManAccessPrivilege",
    L"SeRelabelPrivilege",
    L"SeIncreaseWorkingSetPrivilege",
    L"SeTimeZonePrivilege",
    L"SeCreateSymbolicLinkPrivilege",
};

std::uint64_t ToNumber(const LUID& luid)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
}

// The name for log texts; the id when the name cannot be had.
std::string NameForLog(std::int32_t privilege)
{
    try {
        return strings::WideToUtf8(GetPrivilegeName(privilege));
    } catch (const std::exception&) {
        return strings::Format("%1", privilege);
    }
}

win_handle_t OpenCallingThreadToken()
{
    win_handle_t token;
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, token.InitPtr()))
        throw exc::win_sys_exc_t("Unable to open the access token for the current thread.", ::GetLastError());
    return token;
}

// Tells tokens apart: a thread that impersonates anew gets a token with its own id.
std::uint64_t TokenIdOf(const win_handle_t& token)
{
    TOKEN_STATISTICS statistics = {};
    DWORD length = 0;
    if (!::GetTokenInformation(token.Get(), TokenStatistics, &statistics, sizeof(statistics), &length))
        throw exc::win_sys_exc_t("Unable to query the statistics of the current thread's token.", ::GetLastError());
    return ToNumber(statistics.TokenId);
}

bool IsEnabled(const win_handle_t& token, const LUID& luid)
{
    PRIVILEGE_SET set = {};
    set.PrivilegeCount = 1;
    set.Privilege[0].Luid = luid;
    BOOL enabled = FALSE;
    if (!::PrivilegeCheck(token.Get(), &set, &enabled))
        throw exc::win_sys_exc_t("Failed to check whether privilege is enabled.", ::GetLastError());
    return enabled != FALSE;
}

// 0 on success, else the error code.
DWORD Enable(const win_handle_t& token, const LUID& luid)
{
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = luid;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const BOOL adjusted = ::AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
    const DWORD code = ::GetLastError();
    if (adjusted && code != ERROR_NOT_ALL_ASSIGNED)
        return ERROR_SUCCESS;
    return code != ERROR_SUCCESS ? code : ERROR_NOT_ALL_ASSIGNED;
}

}  // namespace

std::wstring GetPrivilegeName(std::int32_t privilege)
{
    if (static_cast<std::uint32_t>(privilege) >= std::size(kNames))
        throw exc::runtime_exc_t(strings::Format("Privilege value '%1' is out of allowed range.", privilege));
    return kNames[privilege];
}

CPrivilegeManager& CPrivilegeManager::Instance()
{
    // Never destroyed: holders may be released while the process exits.
    static CPrivilegeManager* const manager = new CPrivilegeManager();
    return *manager;
}

struct CPrivilegeManager::outcome_t {
    bool counted = false;
    LUID luid = {};
    std::uint64_t tokenId = 0;
    DWORD enableError = ERROR_SUCCESS;
};

boost::shared_ptr<CPrivilege> CPrivilegeManager::Acquire(std::int32_t privilege, std::uint32_t threadId)
{
    try {
        // Logging and the holder's deleter run outside the lock: the deleter
        // takes it again.
        const outcome_t outcome = AcquireLocked(privilege, threadId);
        if (outcome.enableError != ERROR_SUCCESS) {
            logging::DefaultSection().Error(strings::Format("Failed to enable privilege '%1'.", NameForLog(privilege)),
                                            exc::win_sys_exc_t(outcome.enableError));
        }
        if (!outcome.counted)
            return boost::shared_ptr<CPrivilege>();
        return MakeHolder(outcome.luid, threadId, outcome.tokenId);
    } catch (const std::exception& e) {
        logging::DefaultSection().Error(strings::Format("Failed to acquire privilege '%1'.", NameForLog(privilege)), e);
        return boost::shared_ptr<CPrivilege>();
    }
}

CPrivilegeManager::outcome_t CPrivilegeManager::AcquireLocked(std::int32_t privilege, std::uint32_t threadId)
{
    const std::lock_guard<std::mutex> hold(lock_);
    outcome_t outcome;
    outcome.luid = LookupLuid(privilege);
    const win_handle_t token = OpenCallingThreadToken();
    outcome.tokenId = TokenIdOf(token);
    const use_key_t key(ToNumber(outcome.luid), threadId, outcome.tokenId);
    const auto found = uses_.find(key);
    if (found != uses_.end()) {
        ++found->second;
        outcome.counted = true;
        return outcome;
    }
    if (IsEnabled(token, outcome.luid))
        return outcome;
    outcome.enableError = Enable(token, outcome.luid);
    if (outcome.enableError != ERROR_SUCCESS)
        return outcome;
    uses_.emplace(key, 1);
    outcome.counted = true;
    return outcome;
}

boost::shared_ptr<CPrivilege> CPrivilegeManager::MakeHolder(const LUID& luid, std::uint32_t threadId,
                                                            std::uint64_t tokenId)
{
    // If the holder cannot be made, the deleter still gives the use back.
    std::unique_ptr<CPrivilege> holder;
    try {
        holder.reset(new CPrivilege(luid, threadId, tokenId));
    } catch (...) {
        Release(CPrivilege(luid, threadId, tokenId));
        throw;
    }
    return boost::shared_ptr<CPrivilege>(holder.release(), [](CPrivilege* released) {
        const std::unique_ptr<CPrivilege> owned(released);
        CPrivilegeManager::Instance().Release(*owned);
    });
}

void CPrivilegeManager::Release(const CPrivilege& holder)
{
    try {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto found = uses_.find(use_key_t(ToNumber(holder.GetLuid()), holder.GetThreadId(), holder.GetTokenId()));
        if (found == uses_.end())
            throw exc::runtime_exc_t("No use of the privilege is counted for this thread and token.");
        if (--found->second == 0)
            uses_.erase(found);
    } catch (const std::exception& e) {
        logging::DefaultSection().Error(
            strings::Format("Failed to release privilege with LUID '%1'.", ToNumber(holder.GetLuid())), e);
    }
}

std::uint64_t CPrivilegeManager::GetUseCount(const CPrivilege& holder)
{
    const std::lock_guard<std::mutex> hold(lock_);
    const auto found = uses_.find(use_key_t(ToNumber(holder.GetLuid()), holder.GetThreadId(), holder.GetTokenId()));
    return found == uses_.end() ? 0 : found->second;
}

LUID LookupPrivilegeLuid(std::int32_t privilege)
{
    const std::wstring name = GetPrivilegeName(privilege);
    LUID luid = {};
    if (!::LookupPrivilegeValueW(nullptr, name.c_str(), &luid)) {
        const DWORD code = ::GetLastError();
        throw exc::win_sys_exc_t("Unable to retrieve the LUID of a privilege '%1'", strings::WideToAnsiNoThrow(name),
                                 code);
    }
    return luid;
}

LUID CachedPrivilegeLuid(std::map<std::int32_t, LUID>& cache, std::int32_t privilege)
{
    const auto cached = cache.find(privilege);
    if (cached != cache.end())
        return cached->second;
    const LUID luid = LookupPrivilegeLuid(privilege);
    cache.emplace(privilege, luid);
    return luid;
}

LUID CPrivilegeManager::LookupLuid(std::int32_t privilege)
{
    return CachedPrivilegeLuid(luids_, privilege);
}

}  // namespace privileges
}  // namespace win
