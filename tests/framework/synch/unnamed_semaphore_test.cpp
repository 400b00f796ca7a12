#include "framework/synch/unnamed_semaphore.h"

#include "framework/exc/win_sys_exc.h"
#include "support/log_capture.h"
#include "synch_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// A new semaphore whose one count this thread has taken.
boost::shared_ptr<synch::CWinUnnamedSemaphore> HeldSemaphore()
{
    auto semaphore = synch::CreateUnnamedSemaphore();
    EXPECT_TRUE(semaphore->TryLock(0));
    return semaphore;
}

// The semaphore's handle duplicated with only the given rights, so the calls
// that need the others fail.
HANDLE DuplicateWithRights(DWORD rights)
{
    const HANDLE original = ::CreateSemaphoreW(nullptr, 1, 1, nullptr);
    HANDLE duplicate = nullptr;
    EXPECT_TRUE(::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &duplicate, rights, FALSE,
                                  DUPLICATE_CLOSE_SOURCE));
    return duplicate;
}

TEST(CreateUnnamedSemaphore, AdmitsOneHolder)
{
    auto semaphore = synch::CreateUnnamedSemaphore();
    EXPECT_TRUE(semaphore->TryLock(0));
    EXPECT_FALSE(semaphore->TryLock(0));
}

TEST(CreateUnnamedSemaphore, EachMakesItsOwnSemaphore)
{
    auto first = synch::CreateUnnamedSemaphore();
    auto second = synch::CreateUnnamedSemaphore();
    ASSERT_TRUE(first->TryLock(0));
    EXPECT_TRUE(second->TryLock(0));
}

TEST(CWinUnnamedSemaphore, TryLockZeroOnAHeldSemaphoreFailsWithoutWaiting)
{
    auto semaphore = HeldSemaphore();
    auto waiter = test::Start([&] { return semaphore->TryLock(0); });
    const bool finished = test::Finishes(waiter);
    semaphore->Unlock();  // ends a call that waits after all
    EXPECT_TRUE(finished);
    EXPECT_FALSE(waiter.get());
}

TEST(CWinUnnamedSemaphore, TryLockWaitsItsTimeOutBeforeGivingUp)
{
    auto semaphore = HeldSemaphore();
    const auto start = Clock::now();
    EXPECT_FALSE(semaphore->TryLock(150));
    // Windows may end a wait up to one timer tick early.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(120));
}

TEST(CWinUnnamedSemaphore, TryLockWithTimeOutSucceedsWhenReleasedMeanwhile)
{
    auto semaphore = HeldSemaphore();
    auto waiter = test::Start([&] { return semaphore->TryLock(5000); });
    ASSERT_TRUE(test::IsBlocked(waiter));
    semaphore->Unlock();
    ASSERT_TRUE(test::Finishes(waiter));
    EXPECT_TRUE(waiter.get());
}

TEST(CWinUnnamedSemaphore, NegativeTimeOutWaitsWithoutLimit)
{
    for (const std::int32_t timeout : {-1, -5, INT32_MIN}) {
        SCOPED_TRACE(timeout);
        auto semaphore = HeldSemaphore();
        auto waiter = test::Start([&] { return semaphore->TryLock(timeout); });
        ASSERT_TRUE(test::IsBlocked(waiter));
        semaphore->Unlock();
        ASSERT_TRUE(test::Finishes(waiter));
        EXPECT_TRUE(waiter.get());
    }
}

TEST(CWinUnnamedSemaphore, LockThenUnlockReturnsTheCountToOne)
{
    auto semaphore = synch::CreateUnnamedSemaphore();
    semaphore->Lock();
    semaphore->Unlock();
    EXPECT_TRUE(semaphore->TryLock(0));
    EXPECT_FALSE(semaphore->TryLock(0));
}

TEST(CWinUnnamedSemaphore, IsNotReentrant)
{
    auto semaphore = synch::CreateUnnamedSemaphore();
    // The holder itself asks again; only a release from elsewhere lets it on.
    auto holder = test::Start([&] {
        semaphore->Lock();
        semaphore->Lock();
    });
    EXPECT_TRUE(test::IsBlocked(holder));
    semaphore->Unlock();
    ASSERT_TRUE(test::Finishes(holder));
    EXPECT_FALSE(semaphore->TryLock(0));
}

TEST(CWinUnnamedSemaphore, AnyThreadMayUnlock)
{
    auto semaphore = HeldSemaphore();
    auto other = test::Start([&] { semaphore->Unlock(); });
    ASSERT_TRUE(test::Finishes(other));
    other.get();
    EXPECT_TRUE(semaphore->TryLock(0));
}

TEST(CWinUnnamedSemaphore, EachUnlockAddsOneCount)
{
    auto semaphore = synch::CreateUnnamedSemaphore();
    semaphore->Unlock();
    semaphore->Unlock();
    for (int holder = 0; holder < 3; ++holder)
        EXPECT_TRUE(semaphore->TryLock(0)) << holder;
    EXPECT_FALSE(semaphore->TryLock(0));
}

TEST(CWinUnnamedSemaphore, LowerCaseSlotsServeStandardGuards)
{
    auto semaphore = synch::CreateUnnamedSemaphore();
    {
        std::lock_guard<synch::CWinUnnamedSemaphore> hold(*semaphore);
        EXPECT_FALSE(semaphore->TryLock(0));
    }
    EXPECT_TRUE(semaphore->TryLock(0));
}

// Records the upper-case calls that the lower-case ones must reach virtually.
class CountingSemaphore : public synch::CWinUnnamedSemaphore {
public:
    CountingSemaphore() : CWinUnnamedSemaphore(win::win_handle_t(::CreateSemaphoreW(nullptr, 1, 1, nullptr))) {}
    void Lock() override
    {
        ++locks;
        CWinUnnamedSemaphore::Lock();
    }
    void Unlock() override
    {
        ++unlocks;
        CWinUnnamedSemaphore::Unlock();
    }
    int locks = 0;
    int unlocks = 0;
};

TEST(CWinUnnamedSemaphore, LowerCaseSlotsCallTheOverriddenUpperCaseOnes)
{
    CountingSemaphore semaphore;
    semaphore.lock();
    semaphore.unlock();
    EXPECT_EQ(1, semaphore.locks);
    EXPECT_EQ(1, semaphore.unlocks);
}

TEST(CWinUnnamedSemaphore, UnlockBeyondTheMaximumThrowsWithTheSystemCode)
{
    synch::CWinUnnamedSemaphore semaphore(win::win_handle_t(::CreateSemaphoreW(nullptr, 1, 1, nullptr)));
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { semaphore.Unlock(); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_TOO_MANY_POSTS), e.GetCode());
    EXPECT_EQ(exc::win_sys_exc_t("Failed to unlock semaphore", ERROR_TOO_MANY_POSTS).GetParts(), e.GetParts());
}

struct failing_call_t {
    const char* name;
    DWORD rights;  // what the handle may still do
    std::function<void(synch::CWinUnnamedSemaphore&)> call;
    const char* message;
};

TEST(CWinUnnamedSemaphore, CallsRefusedByTheSystemThrowTheirTextsAndCodes)
{
    const failing_call_t cases[] = {
        {"TryLock", SEMAPHORE_MODIFY_STATE, [](auto& s) { s.TryLock(0); }, "Failed to lock semaphore"},
        {"Lock", SEMAPHORE_MODIFY_STATE, [](auto& s) { s.Lock(); }, "Failed to lock semaphore"},
        {"Unlock", SYNCHRONIZE, [](auto& s) { s.Unlock(); }, "Failed to unlock semaphore"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synch::CWinUnnamedSemaphore semaphore(win::win_handle_t(DuplicateWithRights(c.rights)));
        const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { c.call(semaphore); });
        EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ACCESS_DENIED), e.GetCode());
        EXPECT_EQ(exc::win_sys_exc_t(c.message, ERROR_ACCESS_DENIED).GetParts(), e.GetParts());
    }
}

TEST(CWinUnnamedSemaphore, AStandardGuardWhoseReleaseFailsLogsItInsteadOfThrowing)
{
    test::LogCapture capture;
    capture.Clear();
    synch::CWinUnnamedSemaphore semaphore(win::win_handle_t(DuplicateWithRights(SYNCHRONIZE)));
    {
        const std::lock_guard<synch::CWinUnnamedSemaphore> hold(semaphore);
    }
    const auto lines = capture.Lines();
    ASSERT_LE(2u, lines.size());
    EXPECT_EQ("         | ERR |Failed to release the semaphore held by a standard guard", lines[0]);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "         | >>  |Failed to unlock semaphore"));
}

}  // namespace
