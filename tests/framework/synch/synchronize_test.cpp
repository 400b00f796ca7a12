#include "framework/synch/synchronize.h"

#include "framework/synch/critical_section.h"
#include "framework/synch/unnamed_semaphore.h"
#include "support/log_capture.h"
#include "synch_test_support.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records which slots the guard calls; its Unlock may be made to throw.
class RecordingLock : public synch::CAbstractLock {
public:
    enum class unlock_failure_t { none, standard, foreign };

    void lock() override { calls.push_back("lock"); }
    void unlock() override { calls.push_back("unlock"); }
    void Lock() override { calls.push_back("Lock"); }
    void Unlock() override
    {
        calls.push_back("Unlock");
        if (failure == unlock_failure_t::standard)
            throw std::runtime_error("release refused");
        if (failure == unlock_failure_t::foreign)
            throw 42;
    }

    std::vector<std::string> calls;
    unlock_failure_t failure = unlock_failure_t::none;
};

TEST(WSynchronize, NullLockThrowsTheFixedText)
{
    const auto e =
        test::ThrownBy<exc::runtime_exc_t>([] { WSynchronize guard{boost::shared_ptr<synch::CAbstractLock>()}; });
    EXPECT_STREQ("Failed to synchronize {null} object", e.what());
    ASSERT_EQ(1u, e.GetParts().size());
    EXPECT_EQ((exc::message_part_t{"Failed to synchronize {null} object", false}), e.GetParts()[0]);
}

TEST(WSynchronize, LocksWhenMadeAndUnlocksWhenDestroyedThroughTheUpperCaseSlots)
{
    auto lock = boost::make_shared<RecordingLock>();
    {
        WSynchronize guard(lock);
        EXPECT_EQ(std::vector<std::string>{"Lock"}, lock->calls);
    }
    EXPECT_EQ((std::vector<std::string>{"Lock", "Unlock"}), lock->calls);
}

TEST(WSynchronize, KeepsTheLockAliveWhileItHoldsIt)
{
    auto lock = boost::make_shared<RecordingLock>();
    boost::weak_ptr<RecordingLock> watch = lock;
    {
        WSynchronize guard(lock);
        lock.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

TEST(WSynchronize, WorksOverTheBaseLockThatDoesNothing)
{
    auto lock = boost::make_shared<synch::CAbstractLock>();
    EXPECT_NO_THROW({
        WSynchronize outer(lock);
        WSynchronize inner(lock);
    });
}

TEST(WSynchronize, HoldsASemaphoreAgainstOtherThreadsUntilItEnds)
{
    auto semaphore = synch::CreateUnnamedSemaphore();
    {
        WSynchronize guard(semaphore);
        auto other = test::Start([&] { return semaphore->TryLock(0); });
        EXPECT_FALSE(other.get());
    }
    EXPECT_TRUE(semaphore->TryLock(0));
}

TEST(WSynchronize, NestsOnAReentrantCriticalSection)
{
    auto section = boost::make_shared<synch::CCriticalSection>();
    auto other = std::future<void>();
    {
        WSynchronize outer(section);
        {
            WSynchronize inner(section);
        }
        other = test::Start([&] { WSynchronize guard(section); });
        EXPECT_TRUE(test::IsBlocked(other));
    }
    EXPECT_TRUE(test::Finishes(other));
}

TEST(WSynchronize, FailedUnlockIsLoggedAsAnErrorAndNotThrown)
{
    test::LogCapture capture;
    auto lock = boost::make_shared<RecordingLock>();
    lock->failure = RecordingLock::unlock_failure_t::standard;
    boost::weak_ptr<RecordingLock> watch = lock;
    EXPECT_NO_THROW({
        WSynchronize guard(lock);
        lock.reset();
    });
    EXPECT_TRUE(watch.expired());
    const auto lines = capture.Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("Failed to destroy WSynchronize")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("release refused")) << lines[1];
    EXPECT_NE(std::string::npos, lines[2].find("An exception was thrown from thread [n/a].")) << lines[2];
}

TEST(WSynchronize, ForeignUnlockFailureIsSwallowedSilently)
{
    test::LogCapture capture;
    auto lock = boost::make_shared<RecordingLock>();
    lock->failure = RecordingLock::unlock_failure_t::foreign;
    EXPECT_NO_THROW({ WSynchronize guard(lock); });
    EXPECT_EQ((std::vector<std::string>{"Lock", "Unlock"}), lock->calls);
    EXPECT_TRUE(capture.Lines().empty());
}

}  // namespace
