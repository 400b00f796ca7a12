/*
 * Tests the process-wide privilege manager against the real token of the running process.
 * IsEnabled and SetOutside each open the current process token, query or adjust one privilege
 * through the LUID the manager looks up, and close the token again, so they see and change the
 * same token the manager works on. The tests expect each privilege to start disabled and to be
 * disabled again once every holder AcquireAll returned for it has been destroyed. Because the
 * manager is a singleton shared by all tests, each test must leave the token as it found it.
 */
#include "converter/hyperv/process_privileges.h"

#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"
#include "support/hive_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using win::privileges::CProcessPrivilegeManager;
using win::privileges::process_privilege_t;

const std::vector<std::int32_t> kRunPrivileges = {win::privileges::SeBackupPrivilege,
                                                  win::privileges::SeRestorePrivilege,
                                                  win::privileges::SeTakeOwnershipPrivilege,
                                                  win::privileges::SeSecurityPrivilege};

CProcessPrivilegeManager& Manager()
{
    return CProcessPrivilegeManager::Instance();
}

HANDLE ProcessToken()
{
    HANDLE token = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions that
    // return void; on failure the null token is handed on to the callers.
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    return token;
}

bool IsEnabled(std::int32_t privilege)
{
    const HANDLE token = ProcessToken();
    PRIVILEGE_SET set = {};
    set.PrivilegeCount = 1;
    set.Privilege[0].Luid = Manager().GetLuid(privilege);
    BOOL enabled = FALSE;
    EXPECT_TRUE(::PrivilegeCheck(token, &set, &enabled));
    ::CloseHandle(token);
    // PrivilegeCheck sets enabled only when the single privilege in the set is enabled in the
    // token, so a disabled or unheld privilege reads as false.
    return enabled != FALSE;
}

// Changes the token behind the manager's back.
void SetOutside(std::int32_t privilege, bool enabled)
{
    const HANDLE token = ProcessToken();
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0] = {Manager().GetLuid(privilege), static_cast<DWORD>(enabled ? SE_PRIVILEGE_ENABLED : 0)};
    // DisableAllPrivileges is FALSE, so only this one entry changes, and no previous state is
    // asked for.
    EXPECT_TRUE(::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    ::CloseHandle(token);
}

TEST(ProcessPrivileges, EnabledWhileHeldAndDisabledWhenAllHoldersGo)
{
    for (const std::int32_t privilege : kRunPrivileges)
        ASSERT_FALSE(IsEnabled(privilege)) << "a process starts with it disabled";
    {
        const std::vector<process_privilege_t> first = Manager().AcquireAll(kRunPrivileges);
        ASSERT_EQ(4u, first.size());
        for (const std::int32_t privilege : kRunPrivileges)
            EXPECT_TRUE(IsEnabled(privilege));

        // While counted, the token is not looked at again: a privilege
        // disabled behind the manager's back stays disabled.
        SetOutside(win::privileges::SeSecurityPrivilege, false);
        const std::vector<process_privilege_t> second = Manager().AcquireAll(kRunPrivileges);
        ASSERT_EQ(4u, second.size());
        EXPECT_FALSE(IsEnabled(win::privileges::SeSecurityPrivilege));
        // second[0] is the SeBackupPrivilege holder; both acquisitions share its count, which is
        // now 2.
        EXPECT_EQ(2u, Manager().GetUseCount(*second[0]));
        SetOutside(win::privileges::SeSecurityPrivilege, true);
    }
    // Both vectors of holders have left scope here, so every count has dropped to zero and the
    // privileges must be off again.
    for (const std::int32_t privilege : kRunPrivileges)
        EXPECT_FALSE(IsEnabled(privilege));
}

TEST(ProcessPrivileges, PrivilegesEnabledByOthersAreLeftAlone)
{
    const test::backup_restore_scope_t enabledOutside;
    EXPECT_TRUE(
        Manager().AcquireAll({win::privileges::SeBackupPrivilege, win::privileges::SeRestorePrivilege}).empty());
    EXPECT_TRUE(IsEnabled(win::privileges::SeBackupPrivilege));
    EXPECT_TRUE(IsEnabled(win::privileges::SeRestorePrivilege));
}

TEST(ProcessPrivileges, FailuresReachTheCaller)
{
    const auto outOfRange = test::ThrownBy<exc::runtime_exc_t>([] { Manager().AcquireAll({35}); });
    EXPECT_EQ(test::OnlyMessage("Privilege value '35' is out of allowed range."), outOfRange.GetParts());

    // The Wine user's token does not hold SeCreateTokenPrivilege.
    const auto notHeld = test::ThrownBy<exc::win_sys_exc_t>([] { Manager().AcquireAll({0}); });
    // The token lacks this privilege, which AdjustTokenPrivileges reports as
    // ERROR_NOT_ALL_ASSIGNED; part 1 of the exception names the privilege.
    EXPECT_EQ(DWORD(ERROR_NOT_ALL_ASSIGNED), notHeld.GetCode());
    EXPECT_EQ("Failed to enable privilege 'SeCreateTokenPrivilege'", test::PartTexts(notHeld).at(1));

    // The system knows no SeUnsolicitedInputPrivilege.
    const auto unknown = test::ThrownBy<exc::win_sys_exc_t>([] { Manager().GetLuid(4); });
    EXPECT_EQ(DWORD(ERROR_NO_SUCH_PRIVILEGE), unknown.GetCode());
    EXPECT_EQ("Unable to retrieve the LUID of a privilege 'SeUnsolicitedInputPrivilege'",
              test::PartTexts(unknown).at(1));
}

TEST(ProcessPrivileges, AFailedAcquisitionGivesBackWhatItEnabled)
{
    ASSERT_FALSE(IsEnabled(win::privileges::SeBackupPrivilege));
    // SeBackupPrivilege comes before a value that cannot be enabled, and once the call throws it
    // must be disabled again.
    EXPECT_THROW(Manager().AcquireAll({win::privileges::SeBackupPrivilege, 0}), exc::win_sys_exc_t);
    EXPECT_FALSE(IsEnabled(win::privileges::SeBackupPrivilege));
}

}  // namespace
