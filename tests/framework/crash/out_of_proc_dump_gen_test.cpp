// The out-of-process generator's parts that need no crash: its program file,
// its command line and how the run of a program turns into a result.

#include "framework/crash/out_of_proc_dump_gen.h"

#include "framework/crash/dump_program_image.h"

#include "crash_test_support.h"

#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <regex>
#include <set>

namespace {

using crash::win32::BuildDumpCommandLine;
using crash::win32::COutOfProcDumpGen;
using crash::win32::dump_command_t;
using crash_test::LogTexts;
using crash_test::Narrow;
using test::scratch_folder_t;
using ::testing::HasSubstr;

// Splits a line by the quoting and backslash rules of CommandLineToArgvW, so tests see the items a
// program using those rules would read. The array is freed with LocalFree after it is copied.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line)
{
    int count = 0;
    wchar_t** items = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> result(items, items + count);
    ::LocalFree(items);
    return result;
}

// A fixed command whose fields show on the built line in this order: the program path, 1234, -5,
// 77, 0, 20, the folder and the name prefix. QM is sent as QM_crash_.
dump_command_t Command(const std::wstring& folder)
{
    return {L"C:\\Temp\\ZorvoDumpKeeper{x}", 1234, -5, 77, 0, 20, folder, L"QM"};
}

// Sets TMP and TEMP for the test's life and puts the old values back.
class temp_folder_override_t {
public:
    // Both variables are read before the constructor changes them, so the destructor can write the
    // old values back.
    explicit temp_folder_override_t(const std::wstring& folder) : tmp_(Read(L"TMP")), temp_(Read(L"TEMP"))
    {
        ::SetEnvironmentVariableW(L"TMP", folder.c_str());
        ::SetEnvironmentVariableW(L"TEMP", folder.c_str());
    }
    ~temp_folder_override_t()
    {
        ::SetEnvironmentVariableW(L"TMP", tmp_.c_str());
        ::SetEnvironmentVariableW(L"TEMP", temp_.c_str());
    }

private:
    static std::wstring Read(const wchar_t* name)
    {
        wchar_t value[MAX_PATH] = {};
        ::GetEnvironmentVariableW(name, value, MAX_PATH);
        return value;
    }
    std::wstring tmp_;
    std::wstring temp_;
};

// Returns the text of the exception RunDumpProgram throws, or the words no exception when it
// returns normally, so tests can match on the message.
std::string ErrorOf(const std::wstring& program, const std::wstring& line, DWORD waitMs = 60000)
{
    try {
        crash::win32::RunDumpProgram(program, line, waitMs);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// The file's bytes while the generator holds it open for deletion.
std::string ReadHeldFile(const std::wstring& path)
{
    // Sharing read, write and delete lets this open a file the generator still holds open for
    // deletion. A file that cannot be opened gives empty text; at most 1 MiB is read, and the
    // result is cut to the bytes actually read.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes(1 << 20, '\0');
    DWORD read = 0;
    ::ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// Writes the embedded program image into the folder as keeper.exe so it can be started for real.
std::wstring DumpProgramIn(const scratch_folder_t& folder)
{
    const auto image = crash::win32::GetDumpProgramImage();
    folder.PutFile(L"keeper.exe", std::string(reinterpret_cast<const char*>(image.data), image.size));
    return folder.Join(L"keeper.exe");
}

// Ids of the running children of this process that run the given program.
std::set<DWORD> ChildrenRunning(const wchar_t* exeName)
{
    // Walks a snapshot of all processes and keeps those whose parent is this process and whose
    // executable name matches, ignoring case.
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    std::set<DWORD> children;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == ::GetCurrentProcessId() && ::_wcsicmp(entry.szExeFile, exeName) == 0)
            children.insert(entry.th32ProcessID);
    ::CloseHandle(snapshot);
    return children;
}

TEST(DumpCommandLine, HoldsEightItemsTheProgramReadsBack)
{
    const dump_command_t command = Command(L"C:\\ProgramData\\Zorvo\\Backup");
    // Paths are quoted and numbers are not, eight items in all.
    EXPECT_EQ(L"\"C:\\Temp\\ZorvoDumpKeeper{x}\" 1234 -5 77 0 20 \"C:\\ProgramData\\Zorvo\\Backup\" \"QM_crash_\"",
              BuildDumpCommandLine(command));
}

TEST(DumpCommandLine, FoldersSurviveTheSplitEvenWithAFinalBackslash)
{
    // Each folder is built into a line and split again, and item 6 must equal read. Trailing
    // backslashes survive unchanged, including a doubled one and one after a UNC share, and an
    // empty folder reads back as a dot.
    const struct {
        std::wstring folder;
        std::wstring read;
    } cases[] = {
        {L"C:\\dumps", L"C:\\dumps"},
        {L"C:\\dumps\\", L"C:\\dumps\\"},
        {L"C:\\with blank\\\\", L"C:\\with blank\\\\"},
        {L"\\\\server\\share\\", L"\\\\server\\share\\"},
        {L"", L"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.folder));
        const auto items = SplitCommandLine(BuildDumpCommandLine(Command(c.folder)));
        // Exactly eight items means no trailing backslash escaped a closing quote and merged the
        // folder with the prefix.
        ASSERT_EQ(8u, items.size());
        EXPECT_EQ(c.read, items[6]);
        EXPECT_EQ(L"QM_crash_", items[7]);
        EXPECT_EQ(L"C:\\Temp\\ZorvoDumpKeeper{x}", items[0]);
    }
}

TEST(DumpProgramExitText, NamesEachCodeOfTheProgram)
{
    // Codes 0, 1 and 101 to 112 have names. Any other code, such as 113 or 0xC0000005, is shown as
    // its decimal number, which for the latter is 3221225477.
    const std::pair<DWORD, const char*> cases[] = {
        {0, "success"},
        {1, "unspecified failure"},
        {101, "invalid count of arguments"},
        {102, "invalid arguments"},
        {103, "cannot create dump folder"},
        {104, "cannot delete old dumps"},
        {105, "invalid dump name"},
        {106, "cannot create dump file"},
        {107, "cannot write dump content"},
        {108, "NTDLL is not loaded"},
        {109, "memset is not exported from NTDLL"},
        {110, "_vsnwprintf is not exported from NTDLL"},
        {111, "Access denied"},
        {112, "Process handle is invalid"},
        {113, "113"},
        {0xC0000005, "3221225477"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, crash::win32::GetDumpProgramExitText(c.first)) << c.first;
}

TEST(OutOfProcDumpGen, WritesTheProgramToTheTempFolderUntilReleased)
{
    const scratch_folder_t temp;
    // The temp path ends in a backslash, yet the program file sits directly in that folder.
    const temp_folder_override_t useTemp(temp.Path() + L"\\");
    test::LogCapture capture;
    auto generator = std::make_unique<COutOfProcDumpGen>(L"C:\\unused");

    const std::wstring path = generator->ProgramPath();
    const std::wstring prefix = temp.Join(L"ZorvoDumpKeeper");
    ASSERT_EQ(prefix, path.substr(0, prefix.size()));
    // After the fixed prefix comes a braced lower-case GUID of 8-4-4-4-12 hex digits.
    EXPECT_TRUE(std::regex_match(Narrow(path.substr(prefix.size())),
                                 std::regex("\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}")))
        << Narrow(path);
    const auto image = crash::win32::GetDumpProgramImage();
    // The file is read while the generator still exists, which is why the shared open is needed.
    const std::string written = ReadHeldFile(path);
    EXPECT_EQ(image.size, written.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(image.data), image.size) == written);
    EXPECT_TRUE(
        crash_test::Contains(LogTexts(capture.Lines()), "Out-of-process dump generator file path: " + Narrow(path)));

    // Destroying the generator removes its program file, leaving the temp folder empty.
    generator.reset();
    EXPECT_TRUE(temp.FileNames().empty());
}

TEST(OutOfProcDumpGen, AnUnusableTempFolderGivesWayToTheCrashFolder)
{
    const scratch_folder_t folder;
    folder.PutFile(L"file");
    // TEMP points below a plain file, so nothing can be created there. The generator falls back to
    // the crash folder and logs one warning.
    const temp_folder_override_t useTemp(folder.Join(L"file\\temp\\"));
    test::LogCapture capture;
    const std::wstring crashFolder = folder.Join(L"crash");

    const COutOfProcDumpGen generator(crashFolder);

    // 17 covers the backslash, the 15-character prefix and the opening brace.
    EXPECT_EQ(crashFolder + L"\\ZorvoDumpKeeper{", generator.ProgramPath().substr(0, crashFolder.size() + 17));
    // The crash folder is created and holds only the program file.
    EXPECT_EQ(1u, test::FileNamesIn(crashFolder).size());
    EXPECT_EQ(1u, crash_test::CountStartingWith(LogTexts(capture.Lines()), "WARN|Cannot use temp path. "));
}

TEST(DumpProgramRun, AFailedProgramGivesItsCodeAndText)
{
    const scratch_folder_t folder;
    const std::wstring program = DumpProgramIn(folder);
    // Four items instead of the eight that the built command line holds give exit code 101.
    EXPECT_THAT(ErrorOf(program, L"keeper 1 2 3"),
                HasSubstr("Dump generator process failed with 101: invalid count of arguments"));
    // Under Wine the program gives 107 rather than 112 for a handle that is
    // none, so a command stands in for it there.
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    // cmd /c exit N ends with code N, so any exit code can be tested; 7 has no name and is shown
    // as its number.
    EXPECT_THAT(ErrorOf(std::wstring(system) + L"\\cmd.exe", L"cmd /c exit 112"),
                HasSubstr("Dump generator process failed with 112: Process handle is invalid"));
    EXPECT_THAT(ErrorOf(std::wstring(system) + L"\\cmd.exe", L"cmd /c exit 7"),
                HasSubstr("Dump generator process failed with 7: 7"));
}

TEST(DumpProgramRun, AProgramThatCannotStartIsAnError)
{
    const scratch_folder_t folder;
    const std::wstring missing = folder.Join(L"missing.exe");
    // A path that does not exist fails at start, and the message names the file.
    EXPECT_THAT(ErrorOf(missing, L"missing"),
                HasSubstr("Failed to start dump generator process. File: " + Narrow(missing)));
}

TEST(DumpProgramRun, AProgramThatRunsTooLongIsEnded)
{
    const std::wstring idle = test::TestProgramFolder() + L"\\zorvo_idle_child.exe";
    // Idle children already running are noted first, so only one left behind by this call counts.
    const std::set<DWORD> before = ChildrenRunning(L"zorvo_idle_child.exe");
    const auto start = std::chrono::steady_clock::now();
    // The 300 ms wait is far shorter than the idle child runs, so the call must time out.
    EXPECT_THAT(ErrorOf(idle, L"idle", 300), HasSubstr("Timed out waiting for dump generator process to finish"));
    // The child would sleep a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    std::set<DWORD> left = ChildrenRunning(L"zorvo_idle_child.exe");
    for (const DWORD id : before)
        left.erase(id);
    // After the timeout the child has been ended: no new idle child of this process remains.
    EXPECT_TRUE(left.empty());
}

}  // namespace
