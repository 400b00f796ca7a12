#include "framework/synch/completion_port.h"

#include "framework/exc/win_sys_exc.h"
#include "support/log_capture.h"
#include "synch_test_support.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using exc::message_part_t;

// Notifications in the order they arrived, across all listeners that share the
// journal.
class Journal {
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.push_back(entry);
    }
    std::vector<std::string> Entries() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return entries_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> entries_;
};

class RecordingListener : public synch::i_completion_listener {
public:
    RecordingListener(Journal& journal, std::string name, std::function<void()> onSignalled = nullptr)
        : journal_(journal), name_(std::move(name)), onSignalled_(std::move(onSignalled))
    {
    }

    void Notify(bool signalled) override
    {
        journal_.Add(name_ + (signalled ? ":true" : ":false"));
        if (signalled && onSignalled_)
            onSignalled_();
    }

private:
    Journal& journal_;
    std::string name_;
    std::function<void()> onSignalled_;
};

// Lets a thread wait for a signal, as a caller of asynchronous work does.
class WaitingListener : public synch::i_completion_listener {
public:
    void Notify(bool signalled) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        signalled_ = signalled_ || signalled;
        changed_.notify_all();
    }

    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, timeout, [this] { return signalled_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

boost::shared_ptr<RecordingListener> Listener(Journal& journal, const std::string& name,
                                              std::function<void()> onSignalled = nullptr)
{
    return boost::make_shared<RecordingListener>(journal, name, std::move(onSignalled));
}

TEST(completion_port_t, StartsUnsignalledAndWithoutFailure)
{
    synch::completion_port_t port;
    EXPECT_FALSE(port.IsCompleted());
    EXPECT_FALSE(port.IsFailed());
    EXPECT_FALSE(port.GetError());
    EXPECT_EQ("", port.GetErrorText());
    EXPECT_EQ("", port.GetErrorMessage());
    EXPECT_NO_THROW(port.RethrowIfFailed());
}

TEST(completion_port_t, CompleteSignalsCompletionOnlyAndOnlyOnce)
{
    synch::completion_port_t port;
    Journal journal;
    port.AddCompletionListener(Listener(journal, "done"));
    port.AddFailureListener(Listener(journal, "failed"));
    port.Complete();
    port.Complete();
    EXPECT_EQ((std::vector<std::string>{"done:false", "failed:false", "done:true"}), journal.Entries());
    EXPECT_TRUE(port.IsCompleted());
    EXPECT_FALSE(port.IsFailed());
    EXPECT_NO_THROW(port.RethrowIfFailed());
}

TEST(completion_port_t, ListenersAreNotifiedInRegistrationOrder)
{
    synch::completion_port_t port;
    Journal journal;
    for (const char* name : {"a", "b", "c"})
        port.AddCompletionListener(Listener(journal, name));
    port.Complete();
    EXPECT_EQ((std::vector<std::string>{"a:false", "b:false", "c:false", "a:true", "b:true", "c:true"}),
              journal.Entries());
}

TEST(completion_port_t, ListenerAddedAfterTheEventLearnsOfItAtOnce)
{
    synch::completion_port_t port;
    port.Fail("gone");
    Journal journal;
    port.AddCompletionListener(Listener(journal, "done"));
    port.AddFailureListener(Listener(journal, "failed"));
    EXPECT_EQ((std::vector<std::string>{"done:true", "failed:true"}), journal.Entries());
}

TEST(completion_port_t, FailSignalsCompletionThenFailureEachOnce)
{
    synch::completion_port_t port;
    Journal journal;
    port.AddFailureListener(Listener(journal, "failed"));
    port.AddCompletionListener(Listener(journal, "done"));
    port.Fail("first");
    port.Complete();
    port.Fail(std::runtime_error("second"));
    EXPECT_EQ((std::vector<std::string>{"failed:false", "done:false", "done:true", "failed:true"}), journal.Entries());
    EXPECT_TRUE(port.IsCompleted());
    EXPECT_TRUE(port.IsFailed());
}

TEST(completion_port_t, NullListenerIsRefused)
{
    synch::completion_port_t port;
    EXPECT_THROW(port.AddCompletionListener(nullptr), exc::runtime_exc_t);
    EXPECT_THROW(port.AddFailureListener(nullptr), exc::runtime_exc_t);
    EXPECT_NO_THROW(port.Complete());
}

// One way of failing the record and what the rethrown copy must look like.
struct failure_case_t {
    const char* name;
    std::function<void(synch::completion_port_t&)> fail;
    const std::type_info& type;
    std::vector<message_part_t> parts;
};

std::vector<message_part_t> WithTrace(std::vector<message_part_t> parts, const std::string& trace)
{
    parts.push_back(message_part_t{trace, true});
    return parts;
}

TEST(completion_port_t, RethrowIfFailedThrowsTheStoredClassAndParts)
{
    const exc::win_sys_exc_t sys("Failed to read block", ERROR_HANDLE_EOF);
    const failure_case_t cases[] = {
        {"family error with context", [&](auto& p) { p.Fail("Reading chunk 3", sys); }, typeid(exc::win_sys_exc_t),
         WithTrace(sys.GetParts(), "Reading chunk 3")},
        {"family error alone", [&](auto& p) { p.Fail(sys); }, typeid(exc::win_sys_exc_t), sys.GetParts()},
        {"foreign error with context",
         [](auto& p) { p.Fail("Reading chunk 3", std::runtime_error("short read")); },
         typeid(exc::runtime_exc_t),
         {{"short read", false}, {"Reading chunk 3", true}}},
        {"foreign error alone",
         [](auto& p) { p.Fail(std::runtime_error("short read")); },
         typeid(exc::runtime_exc_t),
         {{"short read", false}}},
        {"message",
         [](auto& p) { p.Fail(std::string("Volume went away")); },
         typeid(exc::runtime_exc_t),
         {{"Volume went away", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synch::completion_port_t port;
        c.fail(port);
        ASSERT_TRUE(port.IsFailed());
        try {
            port.RethrowIfFailed();
            ADD_FAILURE() << "nothing was thrown";
        } catch (const exc::exc_base_t& e) {
            EXPECT_EQ(c.type, typeid(e));
            EXPECT_EQ(c.parts, e.GetParts());
            EXPECT_EQ(std::string(e.what()), port.GetErrorText());
            EXPECT_EQ(c.parts.front().text, port.GetErrorMessage());
        }
    }
}

TEST(completion_port_t, FailWithAFamilyErrorKeepsItsOwnData)
{
    synch::completion_port_t port;
    port.Fail("Writing", exc::win_sys_exc_t("Failed to write", ERROR_DISK_FULL));
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { port.RethrowIfFailed(); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_DISK_FULL), e.GetCode());
}

TEST(completion_port_t, StoresACloneNotTheCallersObject)
{
    synch::completion_port_t port;
    exc::runtime_exc_t original("original");
    port.Fail(original);
    original.AddMessage("added later");
    EXPECT_EQ(1u, port.GetError()->GetParts().size());
    EXPECT_NE(static_cast<const exc::exc_base_t*>(&original), port.GetError().get());
}

TEST(completion_port_t, EachRethrowThrowsAFreshCopy)
{
    synch::completion_port_t port;
    port.Fail("stored");
    try {
        port.RethrowIfFailed();
    } catch (exc::exc_base_t& e) {
        EXPECT_NE(port.GetError().get(), &e);
        e.AddTrace("handled once");
    }
    const auto again = test::ThrownBy<exc::runtime_exc_t>([&] { port.RethrowIfFailed(); });
    EXPECT_EQ((std::vector<message_part_t>{{"stored", false}}), again.GetParts());
}

TEST(completion_port_t, LaterFailureReplacesTheStoredOneWithoutNewNotifications)
{
    synch::completion_port_t port;
    Journal journal;
    port.AddFailureListener(Listener(journal, "failed"));
    port.Fail("first");
    port.Fail("Second try", exc::win_sys_exc_t("again", ERROR_ACCESS_DENIED));
    EXPECT_EQ((std::vector<std::string>{"failed:false", "failed:true"}), journal.Entries());
    EXPECT_THROW(port.RethrowIfFailed(), exc::win_sys_exc_t);
    EXPECT_EQ(exc::GetWin32ErrorText(ERROR_ACCESS_DENIED), port.GetErrorMessage());
}

TEST(completion_port_t, EmptyContextStillAddsATracePart)
{
    synch::completion_port_t port;
    port.Fail("", exc::runtime_exc_t("plain"));
    EXPECT_EQ((std::vector<message_part_t>{{"plain", false}, {"", true}}), port.GetError()->GetParts());
}

TEST(completion_port_t, FailureReachesTheWaitingThreadWithItsClassAndParts)
{
    synch::completion_port_t port;
    auto waiter = boost::make_shared<WaitingListener>();
    port.AddCompletionListener(waiter);
    std::uint32_t workerId = 0;
    std::thread worker([&] {
        workerId = ::GetCurrentThreadId();
        try {
            throw exc::win_sys_exc_t("Failed to read block", ERROR_CRC);
        } catch (const std::exception& e) {
            port.Fail("Reading backup chunk", e);
        }
    });
    ASSERT_TRUE(waiter->Wait(test::kSettle));
    worker.join();
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { port.RethrowIfFailed(); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_CRC), e.GetCode());
    EXPECT_EQ(WithTrace(exc::win_sys_exc_t("Failed to read block", ERROR_CRC).GetParts(), "Reading backup chunk"),
              e.GetParts());
    EXPECT_EQ(workerId, e.GetThreadId());
    EXPECT_NE(workerId, ::GetCurrentThreadId());
}

TEST(completion_port_t, ThrowingListenerDoesNotKeepTheOthersUninformed)
{
    test::LogCapture capture;
    synch::completion_port_t port;
    Journal journal;
    port.AddCompletionListener(Listener(journal, "first", [] { throw std::runtime_error("listener broke"); }));
    port.AddCompletionListener(Listener(journal, "second"));
    port.AddFailureListener(Listener(journal, "failed", [] { throw 7; }));
    port.AddFailureListener(Listener(journal, "after"));
    EXPECT_NO_THROW(port.Fail("gone"));
    EXPECT_EQ((std::vector<std::string>{"first:false", "second:false", "failed:false", "after:false", "first:true",
                                        "second:true", "failed:true", "after:true"}),
              journal.Entries());
    const auto lines = capture.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines[0].find("Completion listener failed")) << lines[0];
}

// While the record raises a signal it holds its own mutex and that signal's;
// the other signal stays free for registrations.
TEST(completion_port_t, RaisingHoldsTheRecordThenTheSignalNotTheOtherSignal)
{
    synch::completion_port_t port;
    Journal journal;
    std::future<bool> recordQuery;
    std::future<void> completionRegistration;
    std::future<void> failureRegistration;
    bool recordBusy = false;
    bool completionBusy = false;
    bool failureFree = false;
    port.AddCompletionListener(Listener(journal, "done", [&] {
        recordQuery = test::Start([&] { return port.IsFailed(); });
        recordBusy = test::IsBlocked(recordQuery);
        completionRegistration = test::Start([&] { port.AddCompletionListener(Listener(journal, "late-done")); });
        completionBusy = test::IsBlocked(completionRegistration);
        failureRegistration = test::Start([&] { port.AddFailureListener(Listener(journal, "late-failed")); });
        failureFree = test::Finishes(failureRegistration);
    }));
    port.Fail("gone");
    EXPECT_TRUE(recordBusy);
    EXPECT_TRUE(completionBusy);
    EXPECT_TRUE(failureFree);
    ASSERT_TRUE(test::Finishes(recordQuery));
    ASSERT_TRUE(test::Finishes(completionRegistration));
    EXPECT_TRUE(recordQuery.get());
    // The late failure listener was registered before the failure was raised.
    // The late completion listener got in once the completion signal was
    // released, which may be before or after the failure signal fired.
    auto entries = journal.Entries();
    ASSERT_EQ(5u, entries.size());
    EXPECT_EQ((std::vector<std::string>{"done:false", "done:true", "late-failed:false"}),
              std::vector<std::string>(entries.begin(), entries.begin() + 3));
    std::sort(entries.begin() + 3, entries.end());
    EXPECT_EQ("late-done:true", entries[3]);
    EXPECT_EQ("late-failed:true", entries[4]);
}

}  // namespace
