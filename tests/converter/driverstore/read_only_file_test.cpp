/*
 * Checks that win::OpenReadOnly can read a file while another process holds it open for writing. A
 * plain read open with FILE_SHARE_READ fails with a sharing violation in the same situation.
 * holder_process_t starts file_holder.exe on the file and pairs with it through two named events:
 * one marks the file as held, the other lets the child exit. A missing file throws with the path
 * and the system code.
 */
#include "converter/driverstore/read_only_file.h"

#include "framework/exc/win_sys_exc.h"
#include "support/child_process.h"
#include "support/exception_checks.h"
#include "support/scratch_folder.h"
#include "support/scratch_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One read of up to 64 bytes, enough for the short test contents.
std::string ReadAll(const win::win_handle_t& file)
{
    char buffer[64] = {};
    DWORD read = 0;
    EXPECT_TRUE(::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr));
    return std::string(buffer, read);
}

// Another process holds the file open for writing while it lives.
class holder_process_t {
public:
    // Blocks until the child reports that it holds the file.
    explicit holder_process_t(const std::wstring& path)
    {
        // A fresh GUID in the event names keeps concurrent runs from sharing events.
        const std::wstring id = test::NewGuidText();
        // Manual-reset events that start unsignaled.
        ready_ = ::CreateEventW(nullptr, TRUE, FALSE, (L"ZorvoReady" + id).c_str());
        release_ = ::CreateEventW(nullptr, TRUE, FALSE, (L"ZorvoRelease" + id).c_str());
        // CreateProcessW needs a writable command line, hence &command[0] below.
        std::wstring command = L"\"" + test::TestProgramFolder() + L"\\file_holder.exe\" \"" + path + L"\" ZorvoReady" +
                               id + L" ZorvoRelease" + id;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        EXPECT_TRUE(
            ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_));
        // Also waits on the process, so a child that dies early ends the wait instead of hanging;
        // only the ready event (index 0) counts as success.
        const HANDLE waits[] = {ready_, process_.hProcess};
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, waits, FALSE, 30000));
    }

    // Lets the child release the file, waits for it to exit, then closes all four handles.
    ~holder_process_t()
    {
        ::SetEvent(release_);
        ::WaitForSingleObject(process_.hProcess, 30000);
        for (HANDLE handle : {process_.hProcess, process_.hThread, ready_, release_})
            ::CloseHandle(handle);
    }

    holder_process_t(const holder_process_t&) = delete;
    holder_process_t& operator=(const holder_process_t&) = delete;

private:
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
    PROCESS_INFORMATION process_ = {};
};

TEST(ReadOnlyFile, OpensFilesOthersHoldForWriting)
{
    test::scratch_folder_t folder;
    const std::wstring path = folder.WriteFile(L"held.inf", "content");
    {
        const holder_process_t holder(path);
        // A plain shared-read open is refused while the other process writes.
        const HANDLE plain =
            ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // Confirms the holder really has the file open for writing before OpenReadOnly is tried.
        EXPECT_EQ(INVALID_HANDLE_VALUE, plain);
        EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), ::GetLastError());

        const win::win_handle_t file = win::OpenReadOnly(path);
        EXPECT_EQ("content", ReadAll(file));
    }
    // Once the holder is gone, the file still opens and reads the same.
    EXPECT_EQ("content", ReadAll(win::OpenReadOnly(path)));
}

TEST(ReadOnlyFile, MissingFileNamesThePath)
{
    test::scratch_folder_t folder;
    const std::wstring path = folder.Path() + L"\\missing.inf";
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { win::OpenReadOnly(path); });
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), e.GetCode());
    // The path is narrowed by copying each wide character, so the scratch path must be ASCII for
    // the match to hold.
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("Failed to open file [" + std::string(path.begin(), path.end()) +
                                         "] in readonly mode."));
}

}  // namespace
