/*
 * Exercises the privilege manager, which enables a named privilege in the calling thread's
 * impersonation token and hands back shared holders that are counted per token. Each test that
 * touches a token runs its work on a fresh thread through OnNewThread and impersonates a copy of
 * the process token with impersonation_t. It then reads the token directly with
 * BackupEnabledInThreadToken. Failures are checked through the log lines a LogCapture collects,
 * which AllLines joins into one string. Use counts are read back from the manager's GetUseCount.
 */
#include "framework/win/privileges.h"

#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using win::privileges::CPrivilegeManager;
using win::privileges::SeBackupPrivilege;

CPrivilegeManager& Manager()
{
    return CPrivilegeManager::Instance();
}

boost::shared_ptr<win::privileges::CPrivilege> AcquireBackup()
{
    return Manager().Acquire(SeBackupPrivilege, ::GetCurrentThreadId());
}

void OnNewThread(const std::function<void()>& work)
{
    // Joining before returning makes the caller wait until the work is done, so its EXPECT results
    // land in the running test. A new thread also starts without a thread token of its own, which
    // the no-token test relies on.
    std::thread(work).join();
}

// The calling thread impersonates a fresh copy of the process token, in which
// the backup privilege starts disabled, until the object goes.
class impersonation_t {
public:
    // EXPECT rather than ASSERT, because a constructor cannot return early; a failed
    // ImpersonateSelf still lets the test run and report.
    impersonation_t() { EXPECT_TRUE(::ImpersonateSelf(SecurityImpersonation)); }
    ~impersonation_t() { ::RevertToSelf(); }
    impersonation_t(const impersonation_t&) = delete;
    impersonation_t& operator=(const impersonation_t&) = delete;
};

bool BackupEnabledInThreadToken()
{
    HANDLE token = nullptr;
    // OpenAsSelf is TRUE, so the process's own rights are used to open the token. With no thread
    // token the privilege counts as not enabled.
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token))
        return false;
    // With one privilege in the set, enabled comes back TRUE exactly when the backup privilege is
    // enabled in the token.
    PRIVILEGE_SET set = {};
    set.PrivilegeCount = 1;
    ::LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &set.Privilege[0].Luid);
    BOOL enabled = FALSE;
    ::PrivilegeCheck(token, &set, &enabled);
    ::CloseHandle(token);
    return enabled != FALSE;
}

std::string AllLines(const test::LogCapture& capture)
{
    std::string text;
    // Joining the lines lets one HasSubstr search cover every captured line.
    for (const std::string& line : capture.Lines())
        text += line + "\n";
    return text;
}

TEST(Privileges, NamesComeFromTheTable)
{
    EXPECT_EQ(L"SeCreateTokenPrivilege", win::privileges::GetPrivilegeName(0));
    EXPECT_EQ(L"SeBackupPrivilege", win::privileges::GetPrivilegeName(16));
    EXPECT_EQ(L"SeRestorePrivilege", win::privileges::GetPrivilegeName(17));
    EXPECT_EQ(L"SeCreateGlobalPrivilege", win::privileges::GetPrivilegeName(29));
    EXPECT_EQ(L"SeCreateSymbolicLinkPrivilege", win::privileges::GetPrivilegeName(34));
    // 35 lies just past the highest id named above and -1 just below zero; both must throw with
    // the id quoted in the message.
    for (std::int32_t id : {35, -1}) {
        const auto e = test::ThrownBy<exc::runtime_exc_t>([id] { win::privileges::GetPrivilegeName(id); });
        EXPECT_EQ(test::OnlyMessage("Privilege value '" + std::to_string(id) + "' is out of allowed range."),
                  e.GetParts());
    }
}

TEST(Privileges, ThreadWithoutATokenGetsNothing)
{
    OnNewThread([] {
        test::LogCapture capture;
        // Without impersonation the thread has no token, so the acquire fails with ERROR_NO_TOKEN.
        // The failure is logged with the privilege name and the system's error text, and an empty
        // pointer comes back.
        EXPECT_FALSE(AcquireBackup());
        const std::string log = AllLines(capture);
        EXPECT_THAT(log, HasSubstr("ERR |Failed to acquire privilege 'SeBackupPrivilege'."));
        EXPECT_THAT(log, HasSubstr(exc::GetWin32ErrorText(ERROR_NO_TOKEN)));
    });
}

TEST(Privileges, IdOutsideTheTableIsLoggedByNumber)
{
    OnNewThread([] {
        const impersonation_t impersonate;
        test::LogCapture capture;
        // An id the name table lacks still reaches Acquire as a plain number. The log names it by
        // that number and also carries the range error.
        EXPECT_FALSE(Manager().Acquire(35, ::GetCurrentThreadId()));
        const std::string log = AllLines(capture);
        EXPECT_THAT(log, HasSubstr("Failed to acquire privilege '35'."));
        EXPECT_THAT(log, HasSubstr("Privilege value '35' is out of allowed range."));
    });
}

TEST(Privileges, HoldersOfOneTokenAreCountedAndTheEntryGoesAtZero)
{
    OnNewThread([] {
        const impersonation_t impersonate;
        // A fresh impersonation token starts with backup disabled, so the enable seen below is the
        // manager's doing.
        ASSERT_FALSE(BackupEnabledInThreadToken());

        auto first = AcquireBackup();
        ASSERT_TRUE(first);
        EXPECT_TRUE(BackupEnabledInThreadToken());
        EXPECT_EQ(::GetCurrentThreadId(), first->GetThreadId());
        auto second = AcquireBackup();
        ASSERT_TRUE(second);
        // Both holders come from the same thread token, so they share one counted entry with a use
        // count of 2.
        EXPECT_EQ(first->GetTokenId(), second->GetTokenId());
        EXPECT_EQ(2u, Manager().GetUseCount(*first));

        // This copy outlives both holders, so the count can still be looked up once it has dropped
        // to zero.
        const win::privileges::CPrivilege kept = *first;
        // Dropping a holder lowers the count by one: from 2 to 1 here, then from 1 to 0.
        first.reset();
        EXPECT_EQ(1u, Manager().GetUseCount(kept));
        second.reset();
        EXPECT_EQ(0u, Manager().GetUseCount(kept));

        // Still enabled in the token: nothing to count or give back.
        EXPECT_TRUE(BackupEnabledInThreadToken());
        EXPECT_FALSE(AcquireBackup());
    });
}

TEST(Privileges, FreshImpersonationTokenIsEnabledAgainWhileAnEarlierHolderLives)
{
    OnNewThread([] {
        boost::shared_ptr<win::privileges::CPrivilege> earlier;
        {
            const impersonation_t impersonate;
            // The first holder outlives the impersonation that made it; RevertToSelf runs at the
            // end of the block while earlier still holds a count.
            earlier = AcquireBackup();
            ASSERT_TRUE(earlier);
        }
        const impersonation_t impersonateAgain;
        ASSERT_FALSE(BackupEnabledInThreadToken());
        const auto later = AcquireBackup();
        ASSERT_TRUE(later);
        EXPECT_TRUE(BackupEnabledInThreadToken());
        // The second ImpersonateSelf yields a new token with its own id, so each holder is counted
        // on its own entry, at 1.
        EXPECT_NE(earlier->GetTokenId(), later->GetTokenId());
        EXPECT_EQ(1u, Manager().GetUseCount(*earlier));
        EXPECT_EQ(1u, Manager().GetUseCount(*later));
    });
}

TEST(Privileges, AlreadyEnabledPrivilegeGivesNoHolder)
{
    OnNewThread([] {
        const impersonation_t impersonate;
        HANDLE token = nullptr;
        // The privilege is enabled by hand before the manager is asked, and the token's id is read
        // so the probe below can name the same entry.
        ASSERT_TRUE(::OpenThreadToken(::GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, &token));
        TOKEN_PRIVILEGES privileges = {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        ::LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &privileges.Privileges[0].Luid);
        ASSERT_TRUE(::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
        TOKEN_STATISTICS statistics = {};
        DWORD length = 0;
        ASSERT_TRUE(::GetTokenInformation(token, TokenStatistics, &statistics, sizeof(statistics), &length));
        ::CloseHandle(token);

        test::LogCapture capture;
        // The manager finds the privilege already enabled, so it returns an empty pointer, logs
        // nothing and creates no counted entry.
        EXPECT_FALSE(AcquireBackup());
        EXPECT_TRUE(capture.Lines().empty());
        // HighPart goes to the upper 32 bits and LowPart to the lower. The cast through uint32
        // keeps a negative HighPart from being sign-extended.
        const std::uint64_t tokenId =
            (std::uint64_t(std::uint32_t(statistics.TokenId.HighPart)) << 32) | statistics.TokenId.LowPart;
        const win::privileges::CPrivilege probe(privileges.Privileges[0].Luid, ::GetCurrentThreadId(), tokenId);
        EXPECT_EQ(0u, Manager().GetUseCount(probe));
    });
}

TEST(Privileges, ReleaseOfAnUncountedHolderIsLoggedNotThrown)
{
    // This runs on the test's own thread: Release of a privilege the manager never counted must
    // log and return.
    test::LogCapture capture;
    LUID luid = {};
    luid.LowPart = 17;
    luid.HighPart = 1;
    // LowPart 17 and HighPart 1 make the LUID 1 * 2^32 + 17 = 4294967313, which is the number the
    // log prints.
    EXPECT_NO_THROW(Manager().Release(win::privileges::CPrivilege(luid, 1, 2)));
    EXPECT_THAT(AllLines(capture), HasSubstr("Failed to release privilege with LUID '4294967313'."));
}

}  // namespace
