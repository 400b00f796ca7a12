#include "framework/win/file_ops.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "support/exception_checks.h"
#include "support/held_file.h"
#include "support/restart_manager_fake.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

// One process holds every file the queries ask about.
class FileOps : public ::testing::Test {
protected:
    FileOps() { lockers.answers = {{{test::Process(test::kNoSuchProcess, RmConsole, L"holder")}}}; }

    // What the fake's answer looks like in a message part.
    static std::string LockersOf(const std::wstring& path)
    {
        return "File '" + Utf8(path) + "' locked by 1 processes:\n  [2147483632:Console] holder:";
    }

    test::scratch_folder_t scratch;
    test::fake_restart_manager_t lockers;
    win::scoped_restart_manager_api_t useFake{lockers};
};

TEST_F(FileOps, RemovesPlainReadOnlyAndMissingFiles)
{
    const std::wstring plain = scratch.WriteFile(L"a.log", "a");
    const std::wstring readOnly = scratch.WriteFile(L"b.log", "b");
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));

    fs::RemoveFile(Utf8(plain));
    fs::RemoveFile(Utf8(readOnly));
    fs::RemoveFile(Utf8(scratch.Join(L"missing.log")));
    fs::RemoveFileUnchecked(scratch.Join(L"nowhere\\missing.log"));
    EXPECT_FALSE(test::FileExists(plain));
    EXPECT_FALSE(test::FileExists(readOnly));
}

TEST_F(FileOps, RemovingAHeldFileNamesItsHolders)
{
    const std::wstring path = scratch.WriteFile(L"held.log", "x");
    const test::held_file_t held(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { fs::RemoveFile(Utf8(path)); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION), error.GetCode());
    EXPECT_THAT(test::PartTexts(error), Contains("Failed to remove file [" + Utf8(path) + "]."));
    EXPECT_THAT(test::PartTexts(error).back(), HasSubstr(LockersOf(path)));
    EXPECT_EQ(std::vector<std::wstring>{path}, lockers.registeredFiles);
}

TEST_F(FileOps, RemovingAFolderFailsWithItsCode)
{
    const std::wstring folder = scratch.CreateFolder(L"sub");
    const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { fs::RemoveFile(Utf8(folder)); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ACCESS_DENIED), error.GetCode());
    EXPECT_TRUE(lockers.registeredFiles.empty());
}

TEST_F(FileOps, MoveReplacesTheTarget)
{
    const std::wstring source = scratch.WriteFile(L"new.log", "new");
    const std::wstring target = scratch.WriteFile(L"old.log", "old");
    fs::MoveFile(Utf8(source), Utf8(target));
    EXPECT_FALSE(test::FileExists(source));
    EXPECT_EQ("new", test::ReadFileBytes(target));
}

TEST_F(FileOps, MoveFailuresCarryTheirCodeAndTexts)
{
    const std::wstring source = scratch.WriteFile(L"held.log", "x");
    const std::wstring target = scratch.Join(L"moved.log");
    const std::string renameText = "Failed to rename file [" + Utf8(source) + "] to [" + Utf8(target) + "].";
    {
        const test::held_file_t held(source, FILE_SHARE_READ);
        const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { fs::MoveFile(Utf8(source), Utf8(target)); });
        EXPECT_EQ(static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION), error.GetCode());
        EXPECT_THAT(test::PartTexts(error), Contains(renameText));
        EXPECT_THAT(test::PartTexts(error).back(), HasSubstr(LockersOf(source)));
    }

    const std::wstring missing = scratch.Join(L"missing.log");
    const auto notFound = test::ThrownBy<exc::win_sys_exc_t>([&] { fs::MoveFile(Utf8(missing), Utf8(target)); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND), notFound.GetCode());
}

}  // namespace
