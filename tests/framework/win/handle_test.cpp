#include "framework/win/handle.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace {

HANDLE NewEvent()
{
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(nullptr, event);
    return event;
}

bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != FALSE;
}

// A value that no handle table gives out.
const HANDLE kNeverOpened = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FFFFFFC));

std::vector<std::string> LinesContaining(const test::LogCapture& capture, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : capture.Lines()) {
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

TEST(WinHandle, NullAndInvalidValueAreEmptyAndCloseSilently)
{
    const HANDLE emptyValues[] = {nullptr, INVALID_HANDLE_VALUE};
    for (const HANDLE value : emptyValues) {
        SCOPED_TRACE(value);
        test::LogCapture capture;
        win::win_handle_t holder(value);
        EXPECT_TRUE(holder.IsEmpty());
        EXPECT_FALSE(holder);
        holder.Close();
        EXPECT_EQ(nullptr, holder.Get());
        EXPECT_TRUE(capture.Lines().empty());
    }
    EXPECT_TRUE(win::win_handle_t().IsEmpty());
}

TEST(WinHandle, DestructorClosesTheHandle)
{
    const HANDLE event = NewEvent();
    {
        const win::win_handle_t holder(event);
        EXPECT_FALSE(holder.IsEmpty());
        EXPECT_EQ(event, holder.Get());
    }
    EXPECT_FALSE(IsOpen(event));
}

TEST(WinHandle, FailedCloseLogsOneErrorEntryAndEmptiesTheHolder)
{
    test::LogCapture capture;
    win::win_handle_t holder(kNeverOpened);

    EXPECT_NO_THROW(holder.Close());
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_EQ(nullptr, holder.Get());

    const std::vector<std::string> entries = LinesContaining(capture, "Unable to close win handle");
    ASSERT_EQ(1u, entries.size());
    const std::string all = [&] {
        std::string text;
        for (const std::string& line : capture.Lines())
            text += line + "\n";
        return text;
    }();
    EXPECT_NE(std::string::npos, all.find(exc::GetWin32ErrorText(ERROR_INVALID_HANDLE))) << all;
    EXPECT_NE(std::string::npos, all.find("Error code: 0x00000006")) << all;

    capture.Clear();
    holder.Close();
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(WinHandle, DestructorOfAHolderWithAStaleValueDoesNotThrow)
{
    test::LogCapture capture;
    EXPECT_NO_THROW({ const win::win_handle_t holder(kNeverOpened); });
    EXPECT_EQ(1u, LinesContaining(capture, "Unable to close win handle").size());
}

TEST(WinHandle, InitPtrLetsAWindowsCallStoreTheHandle)
{
    const HANDLE emptyValues[] = {nullptr, INVALID_HANDLE_VALUE};
    for (const HANDLE value : emptyValues) {
        SCOPED_TRACE(value);
        win::win_handle_t holder(value);
        HANDLE* field = holder.InitPtr();
        EXPECT_EQ(nullptr, *field);
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), field, 0,
                                      FALSE, DUPLICATE_SAME_ACCESS));
        EXPECT_FALSE(holder.IsEmpty());
        EXPECT_TRUE(IsOpen(holder.Get()));
    }
}

TEST(WinHandle, InitPtrOnAnOpenHandleThrowsAndKeepsIt)
{
    const HANDLE event = NewEvent();
    win::win_handle_t holder(event);
    try {
        holder.InitPtr();
        FAIL() << "InitPtr accepted a holder with an open handle";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ("Handle object is already initialized.", e.GetPlainText().c_str());
    }
    EXPECT_EQ(event, holder.Get());
    EXPECT_TRUE(IsOpen(event));
}

TEST(WinHandle, MoveConstructionHandsOverOwnership)
{
    const HANDLE event = NewEvent();
    win::win_handle_t source(event);
    {
        const win::win_handle_t target(std::move(source));
        EXPECT_EQ(event, target.Get());
        EXPECT_TRUE(source.IsEmpty());
        EXPECT_EQ(nullptr, source.Get());
    }
    EXPECT_FALSE(IsOpen(event));
}

TEST(WinHandle, MoveAssignmentClosesTheOldHandleAndTakesTheNew)
{
    const HANDLE oldEvent = NewEvent();
    const HANDLE newEvent = NewEvent();
    win::win_handle_t target(oldEvent);
    win::win_handle_t source(newEvent);

    target = std::move(source);
    EXPECT_FALSE(IsOpen(oldEvent));
    EXPECT_EQ(newEvent, target.Get());
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_TRUE(IsOpen(newEvent));

    win::win_handle_t& alias = target;
    target = std::move(alias);
    EXPECT_EQ(newEvent, target.Get());
    EXPECT_TRUE(IsOpen(newEvent));
}

TEST(WinHandle, ReleaseGivesUpOwnershipWithoutClosing)
{
    const HANDLE event = NewEvent();
    {
        win::win_handle_t holder(event);
        EXPECT_EQ(event, holder.Release());
        EXPECT_TRUE(holder.IsEmpty());
    }
    EXPECT_TRUE(IsOpen(event));
    ::CloseHandle(event);
}

TEST(WinHandle, ResetClosesTheOldHandleUnlessItIsTheSame)
{
    const HANDLE first = NewEvent();
    const HANDLE second = NewEvent();
    win::win_handle_t holder(first);

    holder.Reset(first);
    EXPECT_TRUE(IsOpen(first));

    holder.Reset(second);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_EQ(second, holder.Get());
}

TEST(ShareHandle, TheLastCopyClosesTheHandle)
{
    const HANDLE event = NewEvent();
    win::win_handle_t source(event);
    boost::shared_ptr<win::win_handle_t> first = win::ShareHandle(std::move(source));
    EXPECT_TRUE(source.IsEmpty());
    ASSERT_TRUE(first);
    EXPECT_EQ(event, first->Get());

    boost::shared_ptr<win::win_handle_t> second = first;
    first.reset();
    EXPECT_TRUE(IsOpen(event));
    second.reset();
    EXPECT_FALSE(IsOpen(event));
}

}  // namespace
