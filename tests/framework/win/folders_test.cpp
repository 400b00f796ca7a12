#include "framework/win/folders.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/system/common_lib_ctx.h"
#include "support/exception_checks.h"
#include "support/held_file.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Runs the test in a scratch folder as the current folder, for relative names.
class InScratchFolder {
public:
    InScratchFolder()
    {
        std::vector<wchar_t> previous(MAX_PATH * 4);
        previous_.assign(previous.data(), ::GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data()));
        ::SetCurrentDirectoryW(scratch.Path().c_str());
    }
    ~InScratchFolder() { ::SetCurrentDirectoryW(previous_.c_str()); }

    test::scratch_folder_t scratch;

private:
    std::wstring previous_;
};

class Folders : public ::testing::Test {
protected:
    test::scratch_folder_t scratch;
};

TEST_F(Folders, ExistenceOfFilesAndFolders)
{
    const std::wstring file = scratch.WriteFile(L"a.log", "x");
    const std::wstring folder = scratch.CreateFolder(L"sub");
    const std::wstring missing = scratch.Join(L"missing.log");

    EXPECT_TRUE(fs::FileExists(file));
    EXPECT_TRUE(fs::FileExists(Utf8(file)));
    EXPECT_TRUE(fs::FileExists(folder + L"\\"));
    EXPECT_TRUE(fs::FileExists(L"\\\\?\\" + file));
    EXPECT_FALSE(fs::FileExists(missing));
    EXPECT_FALSE(fs::FileExists(scratch.Join(L"nowhere\\a.log")));

    EXPECT_TRUE(fs::FolderExists(folder));
    EXPECT_TRUE(fs::FolderExists(folder + L"\\"));
    EXPECT_TRUE(fs::FolderExists(L"C:\\"));
    EXPECT_FALSE(fs::FolderExists(missing));
}

TEST_F(Folders, AFileIsNoFolderAndNothingLivesBelowIt)
{
    const std::wstring file = scratch.WriteFile(L"a.log", "x");
    test::LogCapture capture;
    EXPECT_FALSE(fs::FolderExists(file));
    EXPECT_FALSE(fs::FolderExists(file + L"\\"));
    EXPECT_FALSE(fs::FolderExists(file + L"\\sub"));
    EXPECT_FALSE(fs::FileExists(file + L"\\sub"));
    EXPECT_THAT(capture.Lines(), IsEmpty());
}

TEST_F(Folders, SearchPatternsNameNoFile)
{
    scratch.WriteFile(L"a.log", "x");
    scratch.CreateFolder(L"logs");
    const std::wstring patterns[] = {scratch.Join(L"*.log"), scratch.Join(L"?.log"), scratch.Join(L"*"),
                                     L"\\\\?\\" + scratch.Join(L"*.log"), scratch.Join(L"lo?s")};
    for (const std::wstring& pattern : patterns) {
        SCOPED_TRACE(Utf8(pattern));
        EXPECT_FALSE(fs::FileExists(pattern));
        EXPECT_FALSE(fs::FileExists(Utf8(pattern)));
        EXPECT_FALSE(fs::FolderExists(pattern));
    }
}

TEST_F(Folders, UnexpectedSearchFailureIsLoggedAndThrown)
{
    // Long-path names are taken literally, so ".." in them is refused.
    const std::wstring invalid = L"\\\\?\\" + scratch.Path() + L"\\..\\x.log";
    test::LogCapture capture;
    const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { fs::FileExists(invalid); });
    EXPECT_NE(0u, error.GetCode());
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("ERR |Failed to check whether file '" + Utf8(invalid) + "' exists."));
    EXPECT_THAT(lines[1], HasSubstr("ERR |" + exc::GetWin32ErrorText(error.GetCode())));
}

TEST_F(Folders, IdentityOpensFilesFoldersAndHeldFiles)
{
    const std::wstring file = scratch.WriteFile(L"a.log", "x");
    EXPECT_TRUE(fs::CanOpenForIdentity(file));
    EXPECT_TRUE(fs::CanOpenForIdentity(scratch.Path()));
    {
        const test::held_file_t held(file);
        EXPECT_TRUE(fs::CanOpenForIdentity(file));
    }

    test::LogCapture capture;
    EXPECT_FALSE(fs::CanOpenForIdentity(scratch.Join(L"missing.log")));
    EXPECT_THAT(capture.Lines(), IsEmpty());

    // Wine refuses a control character in a name to the open only.
    const std::wstring odd = scratch.Join(
        L"a\x01"
        L"b");
    EXPECT_FALSE(fs::CanOpenForIdentity(odd));
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_THAT(capture.Lines()[0], HasSubstr("WARN|Unexpected error while opening file handle. path: [" + Utf8(odd) +
                                              "], code: [123], descr: [" + exc::GetWin32ErrorText(123) + "]"));
}

TEST_F(Folders, CreateFoldersMakesOnlyTheMissingHoldersOfAFile)
{
    scratch.CreateFolder(L"a");
    fs::CreateFolders(scratch.Join(L"a\\b\\file.log"), L"\\/");
    EXPECT_TRUE(IsFolder(scratch.Join(L"a\\b")));
    EXPECT_THAT(test::EntryNamesIn(scratch.Join(L"a")), ElementsAre(L"b"));
    EXPECT_THAT(test::EntryNamesIn(scratch.Join(L"a\\b")), IsEmpty());

    fs::CreateFolders(Utf8(scratch.Path()) + "/c/d/e/");
    EXPECT_TRUE(IsFolder(scratch.Join(L"c\\d\\e")));
    fs::CreateFolders(L"\\\\?\\" + scratch.Join(L"f\\g\\x.log"), L"\\");
    EXPECT_TRUE(IsFolder(scratch.Join(L"f\\g")));
    // Only the separators given count.
    fs::CreateFolders(scratch.Path() + L"\\h/i\\x.log", L"\\");
    EXPECT_TRUE(IsFolder(scratch.Join(L"h/i")));
}

TEST_F(Folders, FolderChainAndItsFailures)
{
    fs::CreateFolderChain(scratch.Join(L"x\\y\\z"));
    EXPECT_TRUE(IsFolder(scratch.Join(L"x\\y\\z")));
    fs::CreateFolderChain(scratch.Join(L"x\\y\\z"));

    const auto mount = test::ThrownBy<exc::runtime_exc_t>([] { fs::CreateFolderChain(L"Q:\\"); });
    EXPECT_EQ(test::OnlyMessage("Unable to create the specified mount point 'Q:\\'."), mount.GetParts());

    const std::wstring file = scratch.WriteFile(L"a.log", "x");
    for (const std::wstring& target : {file, file + L"\\sub"}) {
        const auto blocked = test::ThrownBy<exc::win_sys_exc_t>([&] { fs::CreateFolderChain(target); });
        EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS), blocked.GetCode());
        EXPECT_THAT(test::PartTexts(blocked),
                    ::testing::Contains("Failed to create folder. Folder path: [" + Utf8(file) + "]."));
    }
    EXPECT_FALSE(IsFolder(file));

    const auto wrapped = test::ThrownBy<exc::win_sys_exc_t>([&] { fs::CreateFolder(file + L"\\sub"); });
    EXPECT_EQ(test::Message("Failed to create directory '" + Utf8(file) + "\\sub'."), wrapped.GetParts().back());
}

TEST(FolderRecursive, RelativeNameWithoutParentIsInvalid)
{
    InScratchFolder here;
    const auto error = test::ThrownBy<exc::runtime_exc_t>([] { fs::CreateFolderRecursive(L"logs"); });
    EXPECT_THAT(test::PartTexts(error),
                ElementsAre("Invalid folder path: [logs].", "Cannot create folder. Folder path: [logs]."));
    EXPECT_FALSE(IsFolder(L"logs"));
}

TEST_F(Folders, RecursiveCreationAndAFileInTheWay)
{
    fs::CreateFolderRecursive(scratch.Join(L"r1\\r2\\r3\\"));
    EXPECT_TRUE(IsFolder(scratch.Join(L"r1\\r2\\r3")));

    const std::wstring file = scratch.WriteFile(L"f", "x");
    const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { fs::CreateFolderRecursive(file + L"\\sub"); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS), error.GetCode());
    const std::vector<std::string> parts = test::PartTexts(error);
    EXPECT_THAT(parts, ::testing::Contains("CreateDirectory(" + Utf8(file) + ") function call failed."));
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ("Cannot create folder. Folder path: [" + Utf8(file) + "].", parts[parts.size() - 2]);
    EXPECT_EQ("Cannot create folder. Folder path: [" + Utf8(file) + "\\sub].", parts.back());
}

TEST(SpecialFolders, TempAndAllUsersProfile)
{
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    EXPECT_EQ(temp, fs::GetTempFolder());
    EXPECT_EQ(L'\\', fs::GetTempFolder().back());

    wchar_t profile[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"ALLUSERSPROFILE", profile, MAX_PATH);
    EXPECT_EQ(profile, fs::GetAllUsersProfileFolder());
}

TEST(FindHandle, ClosingLeavesTheHolderInvalid)
{
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(L"C:\\*", &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    fs::CloseFindHandle(search);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search);
    fs::CloseFindHandle(search);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search);
}

// Wine has no shares: a loopback server path answers "not found" at once,
// which is enough to follow the UNC branches and their session lookup.
TEST(UncExistence, RunsUnderTheShareSessionAndAnswersFalse)
{
    auto& registry = CCommonLibCtx::Instance()->ShareRegistry();
    registry.Register(L"\\\\127.0.0.1\\zorvo-exists", win::CImpersonationContext::ForToken(nullptr));
    test::LogCapture capture;
    EXPECT_FALSE(fs::FileExists(L"\\\\127.0.0.1\\zorvo-exists\\a.log"));
    EXPECT_FALSE(fs::FileExists(L"\\\\127.0.0.1\\zorvo-exists"));
    EXPECT_FALSE(fs::FolderExists(L"\\\\127.0.0.1\\zorvo-exists\\"));
    registry.Remove(L"\\\\127.0.0.1\\zorvo-exists");
    EXPECT_THAT(capture.Lines(),
                ElementsAre("         | Found impersonation context for share [\\\\127.0.0.1\\zorvo-exists]",
                            "         | File operations for path '\\\\127.0.0.1\\zorvo-exists\\a.log' will be "
                            "performed under impersonation context."));
}

}  // namespace
