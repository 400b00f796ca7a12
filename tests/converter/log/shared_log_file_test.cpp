#include "converter/log/shared_log_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::wstring TempFolder()
{
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    return folder;
}

std::string ReadFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SharedLogFileTest : public ::testing::Test {
protected:
    SharedLogFileTest()
        : path_(TempFolder() + L"zorvo_shared_log_" + std::to_wstring(::GetCurrentProcessId()) + L".log"),
          mutex_(L"ZorvoTestSharedLog" + std::to_wstring(::GetCurrentProcessId()))
    {
        ::DeleteFileW(path_.c_str());
    }
    ~SharedLogFileTest() override { ::DeleteFileW(path_.c_str()); }

    std::wstring path_;
    std::wstring mutex_;
};

TEST_F(SharedLogFileTest, RecordsAreAppendedToWhatTheFileHolds)
{
    {
        std::ofstream existing(std::filesystem::path(path_), std::ios::binary);
        existing << "older\r\n";
    }
    win::tlmngr_sync_log_file_t file("\r\n", path_, "path text", mutex_);
    file.Write("one\r\n");
    file.Write("two\r\nthree\r\n");
    EXPECT_EQ(ReadFile(path_), "older\r\none\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(file.GetPath(), "path text");
    EXPECT_EQ(file.GetLineTerminator(), "\r\n");
    EXPECT_EQ(file.GetSize(), 0u);
    file.Rotate(nullptr);
    EXPECT_EQ(ReadFile(path_), "older\r\none\r\ntwo\r\nthree\r\n");
}

TEST_F(SharedLogFileTest, RecordsForAnUnwritablePathVanishQuietly)
{
    const std::wstring missing = TempFolder() + L"zorvo_no_such_folder\\x.log";
    win::tlmngr_sync_log_file_t file("\r\n", missing, "x", mutex_);
    EXPECT_NO_THROW(file.Write("lost\r\n"));
    EXPECT_EQ(::GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);

    // An empty mutex name or path: nothing is written, nothing thrown.
    win::tlmngr_sync_log_file_t unnamed("\r\n", L"", "", L"");
    EXPECT_NO_THROW(unnamed.Write("lost\r\n"));
    EXPECT_NO_THROW(unnamed.GetSize());
}

}  // namespace
