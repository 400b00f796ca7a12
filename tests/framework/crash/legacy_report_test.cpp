/*
 * Tests the crash report writer through the process-wide state that GetLegacyReportState returns.
 * It covers the default path, the name of the named mutex guarding the report, the UTF-16 layout
 * of a written report, appending, skipping while the lock stays held, and skipping without
 * dbgHelp. The LegacyReport fixture saves the state in SetUp and restores it in TearDown, so each
 * test may change it. UseReport redirects the report into a scratch folder, and
 * WriteAccessViolation sends a fake exception through WriteLegacyReport.
 */
#include "framework/crash/legacy_report.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using crash::win32::GetLegacyReportState;
using crash::win32::legacy_report_state_t;
using test::scratch_folder_t;

// Narrow path of the running executable; the report names the process after it and uses it as the
// base of its default path.
std::string ExecutablePath()
{
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// Lower-case hex, zero-padded to the given number of digits and without a 0x prefix: Hex(0x1a2b,
// 8) gives 00001a2b.
std::string Hex(unsigned long long value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%0*llx", digits, value);
    return text;
}

// The file as UTF-16LE text (no byte-order mark expected) split at "\r\n";
// the part after the last "\r\n" is the last item, empty for a whole line.
std::vector<std::string> ReportLines(const std::wstring& path)
{
    const std::string bytes = test::ReadFileBytes(path);
    std::string text;
    // Each pair of bytes is one little-endian UTF-16 unit, and an odd trailing byte is dropped.
    // Any unit at or above 0x80 becomes '?', so only ASCII text comes through exactly.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Example: a, CRLF, b, CRLF gives the items a and b, then a final empty item.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Every test leaves the process-wide report as it found it.
class LegacyReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // reportPath is only a pointer, so its text is copied into savedPath_ to be restored by
        // value; a null path is saved as an empty string.
        saved_ = GetLegacyReportState();
        savedPath_ = saved_.reportPath ? saved_.reportPath : "";
    }

    void TearDown() override
    {
        legacy_report_state_t& state = GetLegacyReportState();
        state.dbgHelp = saved_.dbgHelp;
        state.enumerateLoadedModules = saved_.enumerateLoadedModules;
        // The lock wait and the path are restored through their setters, because the tests change
        // them through those setters too.
        crash::win32::SetLegacyReportLockWait(saved_.lockWaitMs);
        crash::win32::SetLegacyReportPath(savedPath_.c_str());
    }

    // Points the report at a file of the scratch folder.
    std::wstring UseReport(const std::string& name = "QM_crash_0.log")
    {
        // The scratch folder path is wide but the path setter takes a narrow string, so it is
        // converted with the ANSI code page. The returned wide path widens the name char by char,
        // which holds only for ASCII names.
        char temp[MAX_PATH] = {};
        ::WideCharToMultiByte(CP_ACP, 0, folder_.Path().c_str(), -1, temp, MAX_PATH, nullptr, nullptr);
        EXPECT_TRUE(crash::win32::SetLegacyReportPath((std::string(temp) + "\\" + name).c_str()));
        return folder_.Join(std::wstring(name.begin(), name.end()));
    }

    static void WriteAccessViolation()
    {
        // A minimal fake crash: only the exception code and address are set and the CONTEXT is all
        // zero. For this input the report lists nothing after its frames heading.
        EXCEPTION_RECORD record = {};
        record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        record.ExceptionAddress = reinterpret_cast<void*>(0x12345678abcULL);
        CONTEXT context = {};
        const EXCEPTION_POINTERS pointers = {&record, &context};
        crash::win32::WriteLegacyReport(&pointers);
    }

    scratch_folder_t folder_;
    legacy_report_state_t saved_;
    // Report path text at SetUp, empty if the pointer was null.
    std::string savedPath_;
};

TEST_F(LegacyReport, StartsWithAReportBesideTheExecutable)
{
    const legacy_report_state_t& state = GetLegacyReportState();
    ASSERT_NE(nullptr, state.reportPath);
    // Before any test changes it, the path is the executable path with -exceptions.log appended.
    EXPECT_EQ(ExecutablePath() + "-exceptions.log", state.reportPath);
    EXPECT_EQ(ExecutablePath(), state.executablePath);
    EXPECT_NE(nullptr, state.dbgHelp);
    EXPECT_EQ(crash::win32::IsTerminalServer(), state.terminalServer);
}

TEST_F(LegacyReport, LockNameFollowsTheReportPath)
{
    const std::string path = "C:\\ProgramData\\Zorvo\\QM_crash_0.log";
    EXPECT_EQ("C:/ProgramData/Zorvo/QM_crash_0.log/Lock", crash::win32::MakeLegacyReportLockName(path, false));
    EXPECT_EQ("Global\\C:/ProgramData/Zorvo/QM_crash_0.log/Lock", crash::win32::MakeLegacyReportLockName(path, true));
    const std::string longPath = "C:\\" + std::string(300, 'x');
    EXPECT_EQ(("Global\\C:/" + std::string(300, 'x')).substr(0, 260),
              crash::win32::MakeLegacyReportLockName(longPath, true));

    // The lock of the current path exists under that name.
    const std::wstring report = UseReport();
    // The name is rebuilt from the current state, so the check holds whether or not this is a
    // terminal server. OpenMutexA finds the mutex only while some handle to it is open.
    const std::string name = crash::win32::MakeLegacyReportLockName(GetLegacyReportState().reportPath,
                                                                    GetLegacyReportState().terminalServer);
    const HANDLE lock = ::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(nullptr, lock) << name;
    if (lock)
        ::CloseHandle(lock);
    // A null path is refused with false.
    EXPECT_FALSE(crash::win32::SetLegacyReportPath(nullptr));
}

TEST_F(LegacyReport, ReportHasHeaderModulesAndFramesHeading)
{
    const std::wstring report = UseReport();
    WriteAccessViolation();

    const auto lines = ReportLines(report);
    ASSERT_GT(lines.size(), 12u);
    // Expected layout: an empty first line, a rule of 85 slashes, the exception header and the
    // process header. The address prints as 16 hex digits, so 0x12345678abc shows as
    // 0x0000012345678abc.
    EXPECT_EQ("", lines[0]);
    EXPECT_EQ(std::string(85, '/'), lines[1]);
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("// Exception: 0xc0000005, Address: 0x0000012345678abc, "
                                                      "Date/Time [A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d "
                                                      "\\d\\d:\\d\\d:\\d\\d \\d{4}")))
        << lines[2];
    const std::string path = ExecutablePath();
    // The process line gives the executable's file name (after the last backslash), its full path,
    // and the process and thread ids as 8 hex digits. The thread is the test's own, because
    // WriteAccessViolation runs on it.
    EXPECT_EQ("// Process " + path.substr(path.find_last_of('\\') + 1) + " (" + path + "), Process ID: 0x" +
                  Hex(::GetCurrentProcessId(), 8) + ", Thread ID: 0x" + Hex(::GetCurrentThreadId(), 8),
              lines[3]);
    // "\n" and then "Loaded modules:\n\n": every piece ends its last line too.
    EXPECT_EQ((std::vector<std::string>{"", "", "Loaded modules:", "", ""}),
              std::vector<std::string>(lines.begin() + 4, lines.begin() + 9));
    // Three "\n", then "Stack frames:\n".
    ASSERT_GE(lines.size(), 9u);
    // The file ends with the frames heading and its line ends; nothing is listed after the heading
    // for the zeroed CONTEXT.
    EXPECT_EQ((std::vector<std::string>{"", "", "", "", "", "", "Stack frames:", "", ""}),
              std::vector<std::string>(lines.end() - 9, lines.end()));
}

TEST_F(LegacyReport, ListsTheExecutableInBothModuleModes)
{
    // The executable's module line begins with its load base in 16 hex digits; matching this
    // prefix finds it among the listed modules.
    const std::string base = "0x" + Hex(reinterpret_cast<ULONG_PTR>(::GetModuleHandleW(nullptr)), 16) + " - 0x";
    // A module line holds the start and end address, a name, a parenthesized path that may be
    // empty, a four-part version, and a comma and blank at the end. The line after it holds the
    // symbol status.
    const std::regex moduleLine("0x[0-9a-f]{16} - 0x[0-9a-f]{16} .+ \\(.*\\) \\d+\\.\\d+\\.\\d+\\.\\d+, ");
    for (const bool enumerate : {true, false}) {
        SCOPED_TRACE(enumerate ? "loaded modules" : "symbol modules");
        GetLegacyReportState().enumerateLoadedModules = enumerate;
        // Each mode writes its own file, so the lines of the two runs never mix.
        const std::wstring report = UseReport(enumerate ? "enumerated.log" : "invaded.log");
        WriteAccessViolation();

        const auto lines = ReportLines(report);
        // When loaded modules are enumerated, a module may instead report that no symbols matched,
        // with an 8-digit error code. In the other mode every listed module must show loaded
        // symbols.
        const std::regex status = enumerate ? std::regex(
                                                  "symbols loaded|no matching symbolic information found "
                                                  "\\(error code: 0x[0-9a-f]{8}\\)")
                                            : std::regex("symbols loaded");
        int modules = 0;
        bool executable = false;
        // Stopping one item early leaves every candidate module line a following status line to
        // check.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (!std::regex_match(lines[i], moduleLine))
                continue;
            ++modules;
            EXPECT_TRUE(std::regex_match(lines[i + 1], status)) << lines[i + 1];
            executable = executable || lines[i].compare(0, base.size(), base) == 0;
        }
        // At least three modules must be listed, the executable among them.
        EXPECT_GT(modules, 2);
        EXPECT_TRUE(executable);
    }
}

TEST_F(LegacyReport, SecondReportIsAppended)
{
    const std::wstring report = UseReport();
    WriteAccessViolation();
    const std::string first = test::ReadFileBytes(report);
    ASSERT_FALSE(first.empty());
    WriteAccessViolation();
    const std::string both = test::ReadFileBytes(report);
    ASSERT_GT(both.size(), first.size());
    // The second write appends: the file still begins with the first report's bytes unchanged.
    EXPECT_EQ(first, both.substr(0, first.size()));
    int headers = 0;
    for (const auto& line : ReportLines(report))
        headers += line.compare(0, 15, "// Exception: 0") == 0;
    EXPECT_EQ(2, headers);
}

TEST_F(LegacyReport, HeldLockSkipsTheReportAfterTheWait)
{
    const std::wstring report = UseReport();
    // With a 300 ms wait the writer gives up soon while another holder keeps the mutex.
    crash::win32::SetLegacyReportLockWait(300);
    const std::string name = crash::win32::MakeLegacyReportLockName(GetLegacyReportState().reportPath,
                                                                    GetLegacyReportState().terminalServer);
    // Another owner of the report lock: it takes the lock and keeps it until told.
    const HANDLE taken = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // taken tells the test that the owner holds the mutex; letGo keeps the owner holding it until
    // the test has tried to write. Both events are manual-reset, so a signal stays set.
    const HANDLE letGo = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        // The owner takes the mutex on its own thread because a Windows mutex already owned by the
        // writing thread would be reacquired instead of blocking.
        const HANDLE lock = ::OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
        ::WaitForSingleObject(lock, INFINITE);
        ::SetEvent(taken);
        ::WaitForSingleObject(letGo, INFINITE);
        ::ReleaseMutex(lock);
        ::CloseHandle(lock);
    });
    // Waits up to 10 seconds for the owner to hold the mutex before writing.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(taken, 10000));

    const auto start = std::chrono::steady_clock::now();
    WriteAccessViolation();
    // The bound is far above the 300 ms wait so that a slow machine passes. The skipped report
    // leaves no file at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(test::FileExists(report));

    ::SetEvent(letGo);
    owner.join();
    // Once the owner has released the mutex and ended, the same call writes the report.
    WriteAccessViolation();
    EXPECT_TRUE(test::FileExists(report));
    ::CloseHandle(taken);
    ::CloseHandle(letGo);
}

TEST_F(LegacyReport, NothingIsWrittenWithoutDbgHelp)
{
    const std::wstring report = UseReport();
    // With a null dbgHelp the writer creates no file at all, not even a header.
    GetLegacyReportState().dbgHelp = nullptr;
    WriteAccessViolation();
    EXPECT_FALSE(test::FileExists(report));
}

}  // namespace
