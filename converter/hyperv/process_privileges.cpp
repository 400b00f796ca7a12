/*
 * Enables privileges in the process token and counts their holders, so that a privilege is
 * disabled only when its last holder is released. AcquireForProcess looks up the LUID through a
 * cache, enables the privilege on first use, and increments the use count in uses_, keyed by LUID
 * and process id. MakeHolder then wraps that use in a boost::shared_ptr whose deleter calls
 * Release. Release decrements the count and, at zero, removes the entry and disables the privilege
 * again, logging instead of throwing on failure. All access to the maps happens under lock_.
 */
#include "converter/hyperv/process_privileges.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/win/handle.h"

#include <memory>

namespace win {
namespace privileges {
namespace {

// Puts HighPart in the upper 32 bits and LowPart in the lower 32, so HighPart 0 with LowPart 20
// gives 20. The result is paired with the process id to form the key of uses_.
std::uint64_t ToNumber(const LUID& luid)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
}

win_handle_t OpenProcessTokenForAdjusting()
{
    win_handle_t token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.InitPtr()))
        throw exc::win_sys_exc_t("Unable to open the access token for the current process.", ::GetLastError());
    return token;
}

// Checks a single privilege against the token and throws when the check itself fails.
bool IsEnabled(const win_handle_t& token, const LUID& luid)
{
    PRIVILEGE_SET set = {};
    set.PrivilegeCount = 1;
    set.Control = 0;
    set.Privilege[0].Luid = luid;
    BOOL enabled = FALSE;
    if (!::PrivilegeCheck(token.Get(), &set, &enabled))
        throw exc::win_sys_exc_t("Failed to check whether privilege is enabled.", ::GetLastError());
    return enabled != FALSE;
}

// 0, or the error that kept the token from changing: a success that leaves
// ERROR_NOT_ALL_ASSIGNED means the token does not hold the privilege at all.
DWORD SetEnabled(const win_handle_t& token, const LUID& luid, bool enabled)
{
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = luid;
    privileges.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
    const BOOL adjusted = ::AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
    // The error code is read immediately after the call, because AdjustTokenPrivileges can succeed
    // and still set ERROR_NOT_ALL_ASSIGNED.
    const DWORD code = ::GetLastError();
    if (adjusted && code != ERROR_NOT_ALL_ASSIGNED)
        return ERROR_SUCCESS;
    // A failed call that left no error code is still reported as ERROR_NOT_ALL_ASSIGNED, so a
    // caller never sees success for it.
    return code != ERROR_SUCCESS ? code : ERROR_NOT_ALL_ASSIGNED;
}

std::string NameOf(std::int32_t privilege)
{
    return strings::WideToUtf8(GetPrivilegeName(privilege));
}

}  // namespace

CProcessPrivilegeManager& CProcessPrivilegeManager::Instance()
{
    // Never destroyed: holders may be released while the process exits.
    static CProcessPrivilegeManager* const manager = new CProcessPrivilegeManager();
    return *manager;
}

LUID CProcessPrivilegeManager::GetLuid(std::int32_t privilege)
{
    const std::lock_guard<std::mutex> hold(lock_);
    return GetLuidLocked(privilege);
}

// The caller must hold lock_; the lookup result is cached in luids_.
LUID CProcessPrivilegeManager::GetLuidLocked(std::int32_t privilege)
{
    return CachedPrivilegeLuid(luids_, privilege);
}

process_privilege_t CProcessPrivilegeManager::AcquireForProcess(std::int32_t privilege)
{
    LUID luid = {};
    const std::uint32_t processId = ::GetCurrentProcessId();
    {
        const std::lock_guard<std::mutex> hold(lock_);
        luid = GetLuidLocked(privilege);
        const use_key_t key(ToNumber(luid), processId);
        auto found = uses_.find(key);
        // Only the first use touches the token. If the privilege is already enabled, the caller
        // gets an empty holder and nothing is counted, so the manager never disables it.
        if (found == uses_.end()) {
            const win_handle_t token = OpenProcessTokenForAdjusting();
            if (IsEnabled(token, luid))
                return process_privilege_t();
            const DWORD code = SetEnabled(token, luid, true);
            if (code != ERROR_SUCCESS)
                throw exc::win_sys_exc_t("Failed to enable privilege '%1'", NameOf(privilege), code);
            // A new entry starts at 0 and is raised to 1 by the increment below, the same path
            // that later uses take.
            found = uses_.emplace(key, 0).first;
        }
        // The lock is released before MakeHolder runs, because MakeHolder's failure path and the
        // holder's deleter both call Release, which locks the same non-recursive mutex.
        ++found->second;
    }
    // The holder's deleter takes the lock again.
    return MakeHolder(luid, processId);
}

std::vector<process_privilege_t> CProcessPrivilegeManager::AcquireAll(const std::vector<std::int32_t>& privileges)
{
    std::vector<process_privilege_t> holders;
    // Empty holders are skipped. An exception leaves the loop, and destroying the vector releases
    // the holders already made.
    for (const std::int32_t privilege : privileges) {
        process_privilege_t holder = AcquireForProcess(privilege);
        if (holder)
            holders.push_back(holder);
    }
    return holders;
}

std::uint64_t CProcessPrivilegeManager::GetUseCount(const CProcessPrivilege& holder)
{
    const std::lock_guard<std::mutex> hold(lock_);
    const auto found = uses_.find(use_key_t(ToNumber(holder.GetLuid()), holder.GetProcessId()));
    return found == uses_.end() ? 0 : found->second;
}

process_privilege_t CProcessPrivilegeManager::MakeHolder(const LUID& luid, std::uint32_t processId)
{
    // If the holder cannot be made, the use is given back all the same.
    std::unique_ptr<CProcessPrivilege> holder;
    try {
        holder.reset(new CProcessPrivilege(luid, processId));
    } catch (...) {
        // A temporary with the same LUID and process id is enough for Release, because Release
        // looks the use up by those values alone.
        Release(CProcessPrivilege(luid, processId));
        throw;
    }
    // The pointer goes to boost::shared_ptr together with its deleter, and boost calls that
    // deleter if the control block cannot be allocated, so the use is still given back.
    return process_privilege_t(holder.release(), [](CProcessPrivilege* released) {
        const std::unique_ptr<CProcessPrivilege> owned(released);
        CProcessPrivilegeManager::Instance().Release(*owned);
    });
}

void CProcessPrivilegeManager::Release(const CProcessPrivilege& holder) noexcept
{
    try {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto found = uses_.find(use_key_t(ToNumber(holder.GetLuid()), holder.GetProcessId()));
        // An unknown key is ignored. While other holders remain, only the count drops; for
        // example, two holders give 2, then 1 with no token change, then 0, which disables the
        // privilege.
        if (found == uses_.end() || --found->second > 0)
            return;
        // The entry is erased before the token is changed, so a failed disable still leaves the
        // privilege uncounted.
        uses_.erase(found);
        const win_handle_t token = OpenProcessTokenForAdjusting();
        const DWORD code = SetEnabled(token, holder.GetLuid(), false);
        if (code != ERROR_SUCCESS)
            throw exc::win_sys_exc_t("Failed to disable privilege.", code);
    } catch (const std::exception& e) {
        logging::DefaultSection().Error(
            strings::Format("Failed to release privilege with LUID '%1'.", ToNumber(holder.GetLuid())), e);
    }
}

}  // namespace privileges
}  // namespace win
