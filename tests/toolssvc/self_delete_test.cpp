// The batch file that removes the program after an uninstall: its exact text,
// and a real run on a program that still runs when the batch starts.

#include "toolssvc/self_delete.h"

#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// The exact script expected. It retries del on the quoted program path until the file is gone,
// pings the local host between tries, and gives up after 60 tries. It then deletes itself through
// %0.
std::string ExpectedBatch(const std::string& doubledPath)
{
    const std::string quoted = "\"" + doubledPath + "\"";
    return "set tries=0\r\n:TryDeleteExe\r\ndel " + quoted + "\r\nif not exist " + quoted +
           " goto Done\r\nset /a tries+=1\r\nif %tries% geq 60 goto Done\r\n"
           "\"%SystemRoot%\\System32\\ping.exe\" -n 2 127.0.0.1 >nul\r\ngoto TryDeleteExe\r\n:Done\r\ndel %0";
}

// cmd expands %NAME% inside a batch file, so every percent in the path must be doubled: "100%"
// becomes "100%%" and "%WINDIR%" becomes "%%WINDIR%%".
TEST(BuildSelfDeleteBatch, NamesTheProgramWithEveryPercentDoubled)
{
    const std::pair<std::wstring, std::string> cases[] = {
        {L"C:\\t\\ZorvoToolsSvc.exe", "C:\\t\\ZorvoToolsSvc.exe"},
        {L"C:\\a%WINDIR%b\\ZorvoToolsSvc.exe", "C:\\a%%WINDIR%%b\\ZorvoToolsSvc.exe"},
        {L"C:\\Program Files\\Zorvo\\100%\\ZorvoToolsSvc.exe", "C:\\Program Files\\Zorvo\\100%%\\ZorvoToolsSvc.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpectedBatch(c.second), toolssvc::BuildSelfDeleteBatch(c.first)) << testing::PrintToString(c.first);
}

// The program double as built, by its Windows path on Wine's drive Z:.
std::wstring ProgramDouble()
{
    // The build gives the path with forward slashes, and they are turned into backslashes for the
    // Windows calls.
    std::wstring path = L"Z:" + std::wstring(ZORVO_PROGRAM_DOUBLE);
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

// The program double under another name: it runs for as long as its script
// says, holding its file meanwhile.
std::wstring StartProgramCopy(const std::wstring& path, HANDLE& process)
{
    // CreateProcessW may write into its command-line buffer, so a mutable string is passed rather
    // than a literal.
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!::CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &started))
        throw std::runtime_error("cannot start the program copy: " + std::to_string(::GetLastError()));
    ::CloseHandle(started.hThread);
    process = started.hProcess;
    return path;
}

// Polls every 200 ms until none of the paths exists. Returns false if the limit passes first, and
// also at once for a zero limit.
bool WaitUntilGone(const std::vector<std::wstring>& paths, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        bool gone = true;
        for (const auto& path : paths)
            gone = gone && !test::FileExists(path);
        if (gone)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// A folder whose name cmd would expand, with a blank, as a restore may choose.
class SelfDeleteRunTest : public ::testing::Test {
protected:
    // The folder name holds %WINDIR% and a blank, so a real run tests both the batch's percent
    // doubling and its quoting.
    SelfDeleteRunTest() : folder_(scratch_.CreateFolder(L"a%WINDIR%b c")) {}

    // scratch_ is declared before folder_ because folder_ is initialised from it.
    test::scratch_folder_t scratch_;
    std::wstring folder_;
    test::LogCapture log_;
};

TEST_F(SelfDeleteRunTest, DeletesTheProgramOnceItEndedThenItselfAndNothingElse)
{
    const std::wstring program = scratch_.CopyIn(ProgramDouble(), L"a%WINDIR%b c\\victim.exe");
    // The script keeps the copy running for a while, so its file is still held when the batch
    // starts.
    scratch_.WriteFile(L"a%WINDIR%b c\\victim.script", "sleep 2500\n");
    const std::wstring batch = folder_ + L"\\selfdestroy.bat";
    HANDLE process = nullptr;
    StartProgramCopy(program, process);

    // The request must return while the copy still runs, and the file must still exist at that
    // point. Otherwise the test would not show that the batch waits for the program to end.
    toolssvc::DeleteProgramLater(program);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(process, 0)) << "ended too early to be held";
    EXPECT_TRUE(test::FileExists(program));

    // The copy gets up to 30 s to end on its own, and only then can the batch's del succeed.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(process, 30000));
    ::CloseHandle(process);
    // The program and the batch must both disappear within 40 s, while the batch's own limit of 60
    // tries ends its retrying.
    EXPECT_TRUE(WaitUntilGone({program, batch}, std::chrono::seconds(40)))
        << "left: " << test::FileNamesIn(folder_).size() << " files";
    // The double leaves its calls.log.
    EXPECT_THAT(test::FileNamesIn(folder_), ElementsAre(L"calls.log", L"victim.script"));
    EXPECT_THAT(log_.Lines(), ElementsAre("tools    | Selfdeleting service", "tools    | Selfdeleting service ok."));
}

// The batch is written as selfdestroy.bat next to the program. When the program's folder does not
// exist the file cannot be created, and the error names the full batch path.
TEST_F(SelfDeleteRunTest, AFolderThatCannotTakeTheBatchFails)
{
    const std::wstring program = folder_ + L"\\missing\\ZorvoToolsSvc.exe";
    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { toolssvc::DeleteProgramLater(program); });
    EXPECT_THAT(test::PartTexts(e),
                Contains(std::string("Cannot create file: ") + std::string(folder_.begin(), folder_.end()) +
                         "\\missing\\selfdestroy.bat"));
}

}  // namespace
