#pragma once
// Privileges on the process token for a whole conversion run: backup,
// restore, take-ownership and security, which writing offline hives with
// their security intact needs. The framework's manager works on a thread's
// impersonation token and logs failures; this one works on the process token,
// counts holders per privilege and process, and throws.
//
// A privilege that the manager enabled is disabled again when its last holder
// goes, so a host does not keep them enabled after a run. One that was
// enabled already is left alone: acquiring it gives an empty holder.

#include "framework/win/privileges.h"

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace win {
namespace privileges {

// One use of a privilege that the manager enabled in the process token.
class CProcessPrivilege {
public:
    CProcessPrivilege(const LUID& luid, std::uint32_t processId) : luid_(luid), processId_(processId) {}

    const LUID& GetLuid() const { return luid_; }
    std::uint32_t GetProcessId() const { return processId_; }

private:
    LUID luid_;
    std::uint32_t processId_;
};

using process_privilege_t = boost::shared_ptr<CProcessPrivilege>;

class CProcessPrivilegeManager {
public:
    // Made on first use and kept until the process ends.
    static CProcessPrivilegeManager& Instance();

    // Enables the privilege in the process token, or counts one more use of
    // it. Empty when it was enabled by someone else. Throws exc::runtime_exc_t
    // for an id outside the table and exc::win_sys_exc_t when the token cannot
    // be read or changed ("Failed to enable privilege '<name>'" when the token
    // lacks the privilege: 1300).
    process_privilege_t AcquireForProcess(std::int32_t privilege);

    // The non-empty holders of AcquireForProcess, in list order. The first
    // failure ends the call; the holders made until then are given back.
    std::vector<process_privilege_t> AcquireAll(const std::vector<std::int32_t>& privileges);

    // The LUID of a privilege id, looked up once.
    LUID GetLuid(std::int32_t privilege);

    // The holders counted for the holder's privilege and process; 0 when none.
    std::uint64_t GetUseCount(const CProcessPrivilege& holder);

private:
    CProcessPrivilegeManager() = default;
    CProcessPrivilegeManager(const CProcessPrivilegeManager&) = delete;
    CProcessPrivilegeManager& operator=(const CProcessPrivilegeManager&) = delete;

    // (LUID, process id)
    using use_key_t = std::pair<std::uint64_t, std::uint32_t>;

    LUID GetLuidLocked(std::int32_t privilege);
    process_privilege_t MakeHolder(const LUID& luid, std::uint32_t processId);
    void Release(const CProcessPrivilege& holder) noexcept;

    std::map<std::int32_t, LUID> luids_;
    std::map<use_key_t, std::uint64_t> uses_;
    std::mutex lock_;
};

}  // namespace privileges
}  // namespace win
