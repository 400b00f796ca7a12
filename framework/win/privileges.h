#pragma once
// Enabling a Windows privilege in the calling thread's token for as long as
// an operation needs it. The manager counts holders per privilege, thread and
// token; a holder's last reference gives its use back. The privilege itself
// stays enabled in the token.

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace win {
namespace privileges {

// Indexes into the name table; the values are fixed.
enum privilege_id_t : std::int32_t {
    SeCreateTokenPrivilege = 0,
    SeAssignPrimaryTokenPrivilege = 1,
    SeLockMemoryPrivilege = 2,
    SeIncreaseQuotaPrivilege = 3,
    SeUnsolicitedInputPrivilege = 4,
    SeMachineAccountPrivilege = 5,
    SeTcbPrivilege = 6,
    SeSecurityPrivilege = 7,
    SeTakeOwnershipPrivilege = 8,
    SeLoadDriverPrivilege = 9,
    SeSystemProfilePrivilege = 10,
    SeSystemtimePrivilege = 11,
    SeProfileSingleProcessPrivilege = 12,
    SeIncreaseBasePriorityPrivilege = 13,
    SeCreatePagefilePrivilege = 14,
    SeCreatePermanentPrivilege = 15,
    SeBackupPrivilege = 16,
    SeRestorePrivilege = 17,
    SeShutdownPrivilege = 18,
    SeDebugPrivilege = 19,
    SeAuditPrivilege = 20,
    SeSystemEnvironmentPrivilege = 21,
    SeChangeNotifyPrivilege = 22,
    SeRemoteShutdownPrivilege = 23,
    SeUndockPrivilege = 24,
    SeSyncAgentPrivilege = 25,
    SeEnableDelegationPrivilege = 26,
    SeManageVolumePrivilege = 27,
    SeImpersonatePrivilege = 28,
    SeCreateGlobalPrivilege = 29,
    SeTrustedCredManAccessPrivilege = 30,
    SeRelabelPrivilege = 31,
    SeIncreaseWorkingSetPrivilege = 32,
    SeTimeZonePrivilege = 33,
    SeCreateSymbolicLinkPrivilege = 34,
};

// The Windows name of a privilege id; throws exc::runtime_exc_t for an id
// outside the table.
std::wstring GetPrivilegeName(std::int32_t privilege);

// The system's LUID of a privilege id, asked for every time: callers cache it.
// An id outside the table throws before anything is looked up; a failed
// lookup throws exc::win_sys_exc_t with the system's code.
LUID LookupPrivilegeLuid(std::int32_t privilege);
// The same through a cache of earlier lookups; the caller guards the cache.
LUID CachedPrivilegeLuid(std::map<std::int32_t, LUID>& cache, std::int32_t privilege);

// One use of an enabled privilege. The shared pointer's deleter gives it back.
class CPrivilege {
public:
    CPrivilege(const LUID& luid, std::uint32_t threadId, std::uint64_t tokenId)
        : luid_(luid), threadId_(threadId), tokenId_(tokenId)
    {
    }

    const LUID& GetLuid() const { return luid_; }
    std::uint32_t GetThreadId() const { return threadId_; }
    // The TokenId of the token the privilege was enabled in.
    std::uint64_t GetTokenId() const { return tokenId_; }

private:
    LUID luid_;
    std::uint32_t threadId_;
    std::uint64_t tokenId_;
};

class CPrivilegeManager {
public:
    // Made on first use and kept until the process ends.
    static CPrivilegeManager& Instance();

    // Enables the privilege in the calling thread's token, or counts one more
    // use where this manager enabled it in that same token before. Callers
    // pass GetCurrentThreadId(). Empty when the privilege was already enabled
    // (nothing to give back) or on any failure, which is logged. Never throws.
    boost::shared_ptr<CPrivilege> Acquire(std::int32_t privilege, std::uint32_t threadId);

    // One use less; the entry goes at 0. Never throws.
    void Release(const CPrivilege& holder);

    // The uses counted for the holder's privilege, thread and token; 0 when none.
    std::uint64_t GetUseCount(const CPrivilege& holder);

private:
    CPrivilegeManager() = default;
    CPrivilegeManager(const CPrivilegeManager&) = delete;
    CPrivilegeManager& operator=(const CPrivilegeManager&) = delete;

    // (LUID, thread id, token id)
    using use_key_t = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;
    struct outcome_t;

    LUID LookupLuid(std::int32_t privilege);
    outcome_t AcquireLocked(std::int32_t privilege, std::uint32_t threadId);
    boost::shared_ptr<CPrivilege> MakeHolder(const LUID& luid, std::uint32_t threadId, std::uint64_t tokenId);

    std::map<std::int32_t, LUID> luids_;
    std::map<use_key_t, std::uint64_t> uses_;
    std::mutex lock_;
};

}  // namespace privileges
}  // namespace win
