#include "framework/win/event.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using test::PartTexts;
using test::ThrownBy;

const char kNotInitialized[] = "Handle object is not initialized.";
const char kCannotSignal[] = "Cannot set an event object to the signaled state.";

// A value that no handle table gives out.
const HANDLE kNeverOpened = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FFFFFFC));

// What a win_sys_exc_t of the code and message holds, before any added context.
std::vector<std::string> SystemFailureParts(std::uint32_t code, const std::string& message)
{
    return PartTexts(exc::win_sys_exc_t(message, code));
}

// Holds a value that is not an open handle without ever closing it.
struct stale_holder_t {
    win::win_handle_t holder{kNeverOpened};
    ~stale_holder_t() { holder.Release(); }
};

TEST(CreateUnnamedEvent, StartsNonSignalledAndResetsAsAsked)
{
    struct {
        bool manualReset;
        bool signalledAfterOneWait;
    } const cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manualReset);
        const win::win_handle_t event = win::CreateUnnamedEvent(c.manualReset);
        ASSERT_FALSE(event.IsEmpty());
        EXPECT_FALSE(win::WaitForHandle(event, 0));
        win::SignalEvent(event);
        EXPECT_TRUE(win::WaitForHandle(event, 0));
        EXPECT_EQ(c.signalledAfterOneWait, win::WaitForHandle(event, 0));
    }
}

TEST(CreateUnnamedEvent, FillsAnEmptyHolder)
{
    win::win_handle_t event;
    win::CreateUnnamedEvent(event, true);
    ASSERT_FALSE(event.IsEmpty());
    win::SignalEvent(event);
    EXPECT_TRUE(win::WaitForHandle(event, 0));
}

TEST(CreateUnnamedEvent, RefusesAHolderThatHasAHandleAndKeepsIt)
{
    win::win_handle_t event = win::CreateUnnamedEvent(false);
    const HANDLE held = event.Get();
    const auto e = ThrownBy<exc::runtime_exc_t>([&] { win::CreateUnnamedEvent(event, true); });
    EXPECT_EQ(std::vector<std::string>{"Handle object is already initialized."}, PartTexts(e));
    EXPECT_EQ(held, event.Get());
    win::SignalEvent(event);
    EXPECT_TRUE(win::WaitForHandle(event, 0));
}

TEST(WaitForHandle, ZeroOnANonSignalledEventReturnsFalseWithoutWaiting)
{
    const win::win_handle_t event = win::CreateUnnamedEvent(true);
    auto waiter = std::async(std::launch::async, [&] { return win::WaitForHandle(event, 0); });
    // Generous: a loaded machine may take long to run the call at all.
    const bool finished = waiter.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    win::SignalEvent(event);  // ends a call that waits after all
    EXPECT_TRUE(finished);
    EXPECT_FALSE(waiter.get());
}

TEST(WaitForHandle, TimesOutAfterTheGivenTime)
{
    const win::win_handle_t event = win::CreateUnnamedEvent(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(win::WaitForHandle(event, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(WaitForHandle, MinusOneOnASignalledManualEventReturnsTrueAndLeavesItSignalled)
{
    const win::win_handle_t event = win::CreateUnnamedEvent(true);
    win::SignalEvent(event);
    EXPECT_TRUE(win::WaitForHandle(event, -1));
    EXPECT_TRUE(win::WaitForHandle(event, 0));
}

TEST(WaitForHandle, MinusOneMeansTwentyOneDaysAndOtherValuesPassUnchanged)
{
    const std::pair<std::int32_t, std::uint32_t> cases[] = {{-1, 1814400000u}, {0, 0u},
                                                            {200, 200u},       {10000, 10000u},
                                                            {-2, 0xFFFFFFFEu}, {INT32_MAX, 0x7FFFFFFFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, win::ToWaitMilliseconds(c.first));
    }
}

TEST(WaitForHandle, SeesASignalFromAnotherThread)
{
    const win::win_handle_t event = win::CreateUnnamedEvent(true);
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        win::SignalEvent(event);
    });
    EXPECT_TRUE(win::WaitForHandle(event, 10000));
    signaller.join();
}

TEST(WaitForHandle, EmptyHolderThrowsWithoutAddedContext)
{
    const HANDLE emptyValues[] = {nullptr, INVALID_HANDLE_VALUE};
    for (const HANDLE value : emptyValues) {
        SCOPED_TRACE(value);
        const win::win_handle_t holder(value);
        const auto e = ThrownBy<exc::runtime_exc_t>([&] { win::WaitForHandle(holder, 0); });
        EXPECT_EQ(std::vector<std::string>{kNotInitialized}, PartTexts(e));
    }
}

TEST(WaitForHandle, FailedWaitThrowsTheLastError)
{
    const stale_holder_t stale;
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { win::WaitForHandle(stale.holder, 0); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_INVALID_HANDLE), e.GetCode());
    EXPECT_EQ(SystemFailureParts(ERROR_INVALID_HANDLE, "WaitForSingleObject() function call failed."), PartTexts(e));
}

// The wait succeeds on an abandoned mutex and leaves the last error as it was,
// so the failure carries the abandoned-wait code rather than a stale one.
TEST(WaitForHandle, AbandonedMutexThrowsTheAbandonedWaitCode)
{
    win::win_handle_t mutex;
    std::thread([&] { *mutex.InitPtr() = ::CreateMutexW(nullptr, TRUE, nullptr); }).join();
    ASSERT_FALSE(mutex.IsEmpty());

    ::SetLastError(ERROR_FILE_NOT_FOUND);
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { win::WaitForHandle(mutex, 0); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ABANDONED_WAIT_0), e.GetCode());
    EXPECT_EQ(SystemFailureParts(ERROR_ABANDONED_WAIT_0, "The wait ended on an abandoned mutex."), PartTexts(e));
    ::ReleaseMutex(mutex.Get());
}

TEST(SignalEvent, EmptyHolderThrowsBothTexts)
{
    const HANDLE emptyValues[] = {nullptr, INVALID_HANDLE_VALUE};
    for (const HANDLE value : emptyValues) {
        SCOPED_TRACE(value);
        const win::win_handle_t holder(value);
        const auto e = ThrownBy<exc::runtime_exc_t>([&] { win::SignalEvent(holder); });
        EXPECT_EQ(typeid(exc::runtime_exc_t), typeid(e));
        EXPECT_EQ((std::vector<std::string>{kNotInitialized, kCannotSignal}), PartTexts(e));
        const std::string what = e.what();
        EXPECT_NE(std::string::npos, what.find(kNotInitialized));
        EXPECT_NE(std::string::npos, what.find(kCannotSignal));
    }
}

TEST(SignalEvent, FailedSetEventThrowsTheLastErrorWithBothTexts)
{
    const stale_holder_t stale;
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { win::SignalEvent(stale.holder); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_INVALID_HANDLE), e.GetCode());
    std::vector<std::string> expected = SystemFailureParts(ERROR_INVALID_HANDLE, "SetEvent() function call failed.");
    expected.push_back(kCannotSignal);
    EXPECT_EQ(expected, PartTexts(e));
}

}  // namespace
