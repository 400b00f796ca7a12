/*
 * Tests win::tlmngr_sync_log_file_t, built from a line terminator, a file path, a display path and
 * a mutex name. Each test has a scratch folder and a mutex name unique to the process. Writes are
 * appended after whatever the file already holds. GetSize reports 0 and Rotate leaves the file
 * unchanged. Records for a path that cannot be opened are dropped without throwing.
 */
#include "converter/log/shared_log_file.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

class SharedLogFileTest : public ::testing::Test {
protected:
    test::scratch_folder_t folder_;
    const std::wstring mutex_ = L"ZorvoTestSharedLog" + std::to_wstring(::GetCurrentProcessId());
};

TEST_F(SharedLogFileTest, RecordsAreAppendedToWhatTheFileHolds)
{
    const std::wstring path = folder_.WriteFile(L"shared.log", "older\r\n");
    // The third argument is what GetPath reports; it is separate from the file path.
    win::tlmngr_sync_log_file_t file("\r\n", path, "path text", mutex_);
    file.Write("one\r\n");
    file.Write("two\r\nthree\r\n");
    EXPECT_EQ(test::ReadFileBytes(path), "older\r\none\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(file.GetPath(), "path text");
    EXPECT_EQ(file.GetLineTerminator(), "\r\n");
    // This is 0 even though the file holds bytes.
    EXPECT_EQ(file.GetSize(), 0u);
    file.Rotate(nullptr);
    EXPECT_EQ(test::ReadFileBytes(path), "older\r\none\r\ntwo\r\nthree\r\n");
}

TEST_F(SharedLogFileTest, RecordsForAnUnwritablePathVanishQuietly)
{
    // The subfolder does not exist, and Write does not create it.
    const std::wstring missing = folder_.Join(L"missing\\x.log");
    win::tlmngr_sync_log_file_t file("\r\n", missing, "x", mutex_);
    EXPECT_NO_THROW(file.Write("lost\r\n"));
    EXPECT_TRUE(test::FileNamesIn(folder_.Path()).empty());
    EXPECT_FALSE(test::FileExists(missing));

    // An empty path and mutex name: nothing is written, nothing thrown.
    win::tlmngr_sync_log_file_t unnamed("\r\n", L"", "", L"");
    EXPECT_NO_THROW(unnamed.Write("lost\r\n"));
    EXPECT_NO_THROW(unnamed.GetSize());
}

}  // namespace
