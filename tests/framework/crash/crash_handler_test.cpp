// The crash handler in a program that crashes: a child process installs it,
// crashes in the way a case names and ends; the test reads its log from the
// child's output and the dump from its crash folder.

#include "framework/crash/crash_handler.h"
#include "framework/crash/out_of_proc_dump_gen.h"

#include "crash_test_support.h"

#include "framework/system/settings.h"

#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/minidump_file.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <exception>
#include <regex>
#include <string>
#include <vector>

namespace {

using crash_test::Contains;
using crash_test::CountStartingWith;
using crash_test::Narrow;
using test::scratch_folder_t;

// Compared with both the child's exit code and the code in the dump's exception stream.
constexpr DWORD kAccessViolation = 0xC0000005;
constexpr DWORD kStackOverflow = 0xC00000FD;

// What one child run left behind: its exit code, the process and thread ids it printed (0 when it
// printed none), its log lines and its whole output.
struct crash_run_t {
    DWORD exitCode = 0;
    DWORD processId = 0;
    DWORD threadId = 0;
    std::vector<std::string> log;
    std::string output;
};

// The number after "<key>=" on a line of its own; 0 when there is none.
DWORD ValueOf(const std::vector<std::string>& lines, const std::string& key)
{
    // rfind at position 0 is a prefix test, so "thread=1234" gives 1234 for key "thread"; stoul
    // throws when no number follows the "=".
    for (const std::string& line : lines)
        if (line.rfind(key + "=", 0) == 0)
            return static_cast<DWORD>(std::stoul(line.substr(key.size() + 1)));
    return 0;
}

class CrashProgram : public ::testing::Test {
protected:
    // Runs the child at most twice: only the dump generator's start failure earns a second run,
    // and the second result is returned as it is.
    crash_run_t Crash(const std::wstring& which, const std::wstring& folder, const std::wstring& options = L"",
                      const std::wstring& program = test::TestProgramFolder() + L"\\zorvo_crash_program.exe")
    {
        crash_run_t run = CrashOnce(which, folder, options, program);
        // Under heavy load Wine now and then fails a process start with
        // ERROR_INTERNAL_ERROR; that is no fault of the crash handler.
        if (run.output.find("Failed to start dump generator process") != std::string::npos)
            run = CrashOnce(which, folder, options, program);
        return run;
    }

    // The child's arguments are the case name, the quoted dump folder, -temp with the quoted
    // scratch temp folder, then any extra options such as "-wait 200" or "-inproc"; the run may
    // take up to 240000 ms.
    crash_run_t CrashOnce(const std::wstring& which, const std::wstring& folder, const std::wstring& options,
                          const std::wstring& program)
    {
        // A dump of the crashed program takes a minute and more on a loaded machine.
        const test::child_result_t result =
            test::RunChild(program,
                           which + L" " + crash::win32::QuoteArgument(folder) + L" -temp " +
                               crash::win32::QuoteArgument(temp_.Path()) + L" " + options,
                           240000);
        crash_run_t run;
        run.exitCode = result.exitCode;
        run.output = result.output;
        const auto lines = result.Lines();
        run.processId = ValueOf(lines, "process");
        run.threadId = ValueOf(lines, "thread");
        // The log is the part of the output that LogTexts picks out; the ids come from the raw
        // lines.
        run.log = crash_test::LogTexts(lines);
        return run;
    }

    // The one dump the program wrote, checked against the crashing thread.
    void ExpectProgramDump(const crash_run_t& run, const std::wstring& folder, DWORD code)
    {
        // Exactly one file must be in the folder; any more or none ends the check.
        const auto names = test::FileNamesIn(folder);
        ASSERT_EQ(1u, names.size()) << run.output;
        std::smatch match;
        const std::string name = Narrow(names[0]);
        // The name must be QM_crash__<pid>_<tid>_ followed by 18 digits and .mdmp, and the two
        // numbers must match the ids the child printed.
        ASSERT_TRUE(std::regex_match(name, match, std::regex("QM_crash__(\\d+)_(\\d+)_\\d{18}\\.mdmp"))) << name;
        EXPECT_EQ(std::to_string(run.processId), match[1].str());
        EXPECT_EQ(std::to_string(run.threadId), match[2].str());
        ExpectExceptionStream(folder + L"\\" + names[0], run, code);
    }

    // The dump's exception record must name the thread the child printed and the expected code.
    static void ExpectExceptionStream(const std::wstring& path, const crash_run_t& run, DWORD code)
    {
        const test::minidump_file_t dump(path);
        ASSERT_TRUE(dump.IsValid());
        const auto exception = dump.Exception();
        ASSERT_TRUE(exception.is_initialized());
        EXPECT_EQ(run.threadId, exception->threadId);
        EXPECT_EQ(code, exception->code);
    }

    // Files in the temp folder named with ZorvoDumpKeeper are the dump generator copies the log
    // names; none may be left once the run is over.
    void ExpectNoProgramLeft() const
    {
        for (const std::wstring& name : temp_.FileNames())
            EXPECT_EQ(std::wstring::npos, name.find(L"ZorvoDumpKeeper")) << Narrow(name);
    }

    // Each line is matched exactly, and the code is 16 hex digits, e.g. "0x00000000c0000005"; a
    // successful run logs no "ERR |" line at all.
    static void ExpectBacktrace(const crash_run_t& run, const std::string& code)
    {
        EXPECT_TRUE(Contains(run.log, "Trying to generate crash dump")) << run.output;
        EXPECT_TRUE(Contains(run.log, "Printing backtrace"));
        EXPECT_TRUE(Contains(run.log, "  Exception code: " + code));
        EXPECT_EQ(1u, CountStartingWith(run.log, "  Exception address: 0x"));
        EXPECT_EQ(1u, CountStartingWith(run.log, "  Executable base address: 0x"));
        EXPECT_LT(0u, CountStartingWith(run.log, "  Frame 0x"));
        EXPECT_EQ(0u, CountStartingWith(run.log, "ERR |"));
        EXPECT_TRUE(Contains(run.log, "Crash handlers were successfully executed."));
    }

    // temp_ is passed as the child's -temp folder and dumps_ as its dump folder; each test gets
    // fresh ones.
    scratch_folder_t temp_;
    scratch_folder_t dumps_;
};

TEST_F(CrashProgram, AccessViolationOnTheMainThread)
{
    const crash_run_t run = Crash(L"av-main", dumps_.Path());
    // The child ends with the code of the exception that crashed it.
    EXPECT_EQ(kAccessViolation, run.exitCode);
    ExpectBacktrace(run, "0x00000000c0000005");
    // Both the starting line and the line ending in " ok." must be in the log.
    EXPECT_TRUE(Contains(run.log, "Generating dump to [" + Narrow(dumps_.Path()) + "]"));
    EXPECT_TRUE(Contains(run.log, "Generating dump to [" + Narrow(dumps_.Path()) + "] ok."));
    // Exactly one generator copy was made, and it sat in the temp folder.
    EXPECT_EQ(1u, CountStartingWith(run.log, "Out-of-process dump generator file path: " + Narrow(temp_.Path()) +
                                                 "\\ZorvoDumpKeeper{"));
    ExpectProgramDump(run, dumps_.Path(), kAccessViolation);
    ExpectNoProgramLeft();
}

TEST_F(CrashProgram, AccessViolationOnAWorkerIntoAFolderEndingInABackslash)
{
    // The log echoes the folder as given, trailing backslash included, but the dump lands in the
    // folder itself.
    const std::wstring folder = dumps_.Path() + L"\\";
    const crash_run_t run = Crash(L"av-worker", folder);
    ExpectBacktrace(run, "0x00000000c0000005");
    EXPECT_TRUE(Contains(run.log, "Generating dump to [" + Narrow(folder) + "] ok."));
    ExpectProgramDump(run, dumps_.Path(), kAccessViolation);
    ExpectNoProgramLeft();
}

TEST_F(CrashProgram, StackOverflowOnAWorker)
{
    const crash_run_t run = Crash(L"overflow-worker", dumps_.Path());
    // Only a nonzero exit code is required here.
    EXPECT_NE(0u, run.exitCode);
    ExpectBacktrace(run, "0x00000000c00000fd");
    // The overflow path writes no trace line.
    EXPECT_EQ(0u, CountStartingWith(run.log, "Generating dump to"));
    ExpectProgramDump(run, dumps_.Path(), kStackOverflow);
    ExpectNoProgramLeft();
}

TEST_F(CrashProgram, StackOverflowOnAWorkerThatIsAFiber)
{
    // For the fiber worker only the backtrace and the dump are checked.
    const crash_run_t run = Crash(L"overflow-fiber-worker", dumps_.Path());
    ExpectBacktrace(run, "0x00000000c00000fd");
    ExpectProgramDump(run, dumps_.Path(), kStackOverflow);
}

TEST_F(CrashProgram, UncaughtCppExceptionOnTheMainThread)
{
    const crash_run_t run = Crash(L"throw-main", dumps_.Path());
    EXPECT_NE(3u, run.exitCode);
    ExpectBacktrace(run, "0x00000000e0474343");
    EXPECT_TRUE(Contains(run.log, "Generating dump to [" + Narrow(dumps_.Path()) + "] ok."));
    ExpectProgramDump(run, dumps_.Path(), crash::kUncaughtCppException);
    ExpectNoProgramLeft();
}

TEST_F(CrashProgram, AHungDumpProgramIsEndedAfterTheWait)
{
    // -wait 200 is passed to the child; the run still exits with the crash's own code, logs the
    // timeout and "Failed.", completes the crash handlers, and leaves no generator copy behind.
    const crash_run_t run = Crash(L"av-main", dumps_.Path(), L"-wait 200");
    EXPECT_EQ(kAccessViolation, run.exitCode);
    EXPECT_TRUE(Contains(run.log, "ERR |Cannot generate crash dump.")) << run.output;
    EXPECT_TRUE(Contains(run.log, "ERR |Timed out waiting for dump generator process to finish")) << run.output;
    EXPECT_TRUE(Contains(run.log, "Generating dump to [" + Narrow(dumps_.Path()) + "] Failed."));
    EXPECT_TRUE(Contains(run.log, "Crash handlers were successfully executed."));
    ExpectNoProgramLeft();
}

TEST_F(CrashProgram, InProcessDumpsAgeTheOldOnes)
{
    // 25 dumps, numbered by age but for the six oldest.
    const unsigned oldest[] = {5, 2, 11, 17, 8, 20};
    // Listed files are dated 10000 minutes ago minus their place in the list, so 5 is oldest
    // (10000), then 2 (9999), and 20 is 9995; the others are 1000 - i minutes old, 1000 to 976.
    for (unsigned i = 0; i < 25; ++i) {
        const auto at = std::find(std::begin(oldest), std::end(oldest), i);
        const FILETIME time =
            crash_test::MinutesAgo(at != std::end(oldest) ? 10000 - static_cast<unsigned>(at - oldest) : 1000 - i);
        dumps_.PutFile(L"QM_crash_" + std::to_wstring(i) + L".mdmp", "old", &time);
    }
    // -inproc makes the child write the dump itself, which is where the old dumps get pruned.
    const crash_run_t run = Crash(L"av-worker", dumps_.Path(), L"-inproc");

    EXPECT_EQ(kAccessViolation, run.exitCode);
    EXPECT_TRUE(Contains(run.log, "Trying to generate crash dump")) << run.output;
    std::vector<std::string> deleted;
    for (const std::string& text : run.log)
        if (text.rfind("Dump [", 0) == 0)
            deleted.push_back(text);
    std::vector<std::string> expected;
    for (const unsigned i : oldest)
        expected.push_back("Dump [" + Narrow(dumps_.Path()) + "\\QM_crash_" + std::to_string(i) + ".mdmp] deleted.");
    // Six dumps are deleted, oldest first, in the order of the list.
    EXPECT_EQ(expected, deleted);
    const std::wstring dump = dumps_.Join(L"QM_crash_2.mdmp");
    // The new dump takes the name QM_crash_2.mdmp, which became free when that file was deleted.
    EXPECT_TRUE(Contains(run.log, "Writing dump. Dump path: " + Narrow(dump) + "."));
    // 25 old files, minus 6 deleted, plus the new dump, leave 20.
    EXPECT_EQ(20u, dumps_.FileNames().size());
    EXPECT_EQ(0u, CountStartingWith(run.log, "ERR |"));
    // The in-process dump still records the crashing thread and the access violation.
    ExpectExceptionStream(dump, run, kAccessViolation);
}

// Wine reports Windows 2000 to a program of this name, which has no usable
// minidump writer: the crash handler falls back to the text report.
class win2k_program_t {
public:
    // Copies the program in under kName and writes Version=win2k under
    // HKCU\Software\Wine\AppDefaults\<kName>; the destructor removes that key, and copying is
    // deleted so it is removed only once.
    explicit win2k_program_t(scratch_folder_t& folder, const std::wstring& source = BuiltProgram())
        : path_(folder.CopyIn(source, kName))
    {
        // A shipped program finds its debug information beside it, under the
        // name its debug link gives.
        const std::wstring debug = source + L".debug";
        // The debug file keeps the built program's name plus .debug, not kName, and is copied only
        // when it exists beside the source.
        if (::GetFileAttributesW(debug.c_str()) != INVALID_FILE_ATTRIBUTES)
            folder.CopyIn(debug, L"zorvo_crash_program.exe.debug");
        HKEY key = nullptr;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kAppDefaults) + L"\\" + kName).c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &key, nullptr);
        // sizeof counts the terminator: 6 characters, 12 bytes.
        const wchar_t version[] = L"win2k";
        ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof(version));
        ::RegCloseKey(key);
    }
    ~win2k_program_t()
    {
        ::RegDeleteKeyExW(HKEY_CURRENT_USER, (std::wstring(kAppDefaults) + L"\\" + kName).c_str(), 0, 0);
    }
    win2k_program_t(const win2k_program_t&) = delete;
    win2k_program_t& operator=(const win2k_program_t&) = delete;

    const std::wstring& Path() const { return path_; }

    static std::wstring BuiltProgram() { return test::TestProgramFolder() + L"\\zorvo_crash_program.exe"; }
    // Stripped as the deliverables are, with its debug file beside it.
    static std::wstring ShippedProgram() { return test::TestProgramFolder() + L"\\shipped\\zorvo_crash_program.exe"; }

private:
    static constexpr const wchar_t* kName = L"zorvo_crash_w2k.exe";
    static constexpr const wchar_t* kAppDefaults = L"Software\\Wine\\AppDefaults";
    std::wstring path_;
};

TEST_F(CrashProgram, WithoutAMinidumpWriterTheLegacyReportIsWritten)
{
    scratch_folder_t programFolder;
    const win2k_program_t program(programFolder);
    const crash_run_t run = Crash(L"av-main", dumps_.Path(), L"-inproc", program.Path());

    // The legacy path still ends the child with the access violation code.
    EXPECT_EQ(kAccessViolation, run.exitCode);
    const std::wstring report = dumps_.Join(L"QM_crash_0.log");
    EXPECT_TRUE(Contains(run.log, "Writing legacy dump. Dump path: " + Narrow(report) + ".")) << run.output;
    // The text report is the only file written; no minidump is produced.
    EXPECT_EQ(std::vector<std::wstring>{L"QM_crash_0.log"}, dumps_.FileNames());
    // UTF-16LE text without a byte-order mark.
    const std::string bytes = test::ReadFileBytes(report);
    std::string text;
    // Decodes UTF-16LE by keeping each pair's low byte when its high byte is 0, otherwise '?':
    // bytes 'A',0 give 'A'; an odd final byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    // The report starts with CRLF, a line of 85 slashes, CRLF, then the exception line with the
    // code in lowercase hex.
    const std::string header = "\r\n" + std::string(85, '/') + "\r\n// Exception: 0xc0000005, Address: 0x";
    EXPECT_EQ(header, text.substr(0, header.size()));
    EXPECT_NE(std::string::npos, text.find("// Process zorvo_crash_w2k.exe ("));
    // The report ends with the "Stack frames:" heading and a blank line, with nothing after it.
    const std::string end = "\r\nStack frames:\r\n\r\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(end, text.substr(text.size() - end.size()));
}

// The text report's module lines without their addresses (a stripped image is
// smaller), each with the symbol status line below it.
std::vector<std::string> ModulesAndSymbolStatus(const std::wstring& report)
{
    const std::string bytes = test::ReadFileBytes(report);
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    std::vector<std::string> lines;
    // Splits on CRLF; the last segment runs to the end of the text, and a trailing CRLF adds no
    // empty line because the loop stops once at reaches the size.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find("\r\n", at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    // A module line is two 16-digit hex addresses followed by the module text; only that text is
    // kept.
    const std::regex moduleLine("0x[0-9a-f]{16} - 0x[0-9a-f]{16} (.+)");
    std::vector<std::string> modules;
    std::smatch match;
    // The last line is never taken as a module line, since it has no status line after it.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (std::regex_match(lines[i], match, moduleLine))
            modules.push_back(match[1].str() + " | " + lines[i + 1]);
    return modules;
}

// The shipped program's report is the one the program as built writes: no
// report names functions (frames are addresses, read later with the debug
// file), and stripping changes no module's symbol status.
TEST_F(CrashProgram, AShippedProgramWritesTheSameLegacyReport)
{
    std::vector<std::vector<std::string>> reports;
    // Each program runs in its own program and dump folders, with its own AppDefaults entry.
    for (const std::wstring& source : {win2k_program_t::BuiltProgram(), win2k_program_t::ShippedProgram()}) {
        scratch_folder_t programFolder;
        scratch_folder_t dumps;
        const win2k_program_t program(programFolder, source);
        const crash_run_t run = Crash(L"av-main", dumps.Path(), L"-inproc", program.Path());
        // A failed run stops the test before the two reports are compared.
        ASSERT_EQ(kAccessViolation, run.exitCode) << run.output;
        reports.push_back(ModulesAndSymbolStatus(dumps.Join(L"QM_crash_0.log")));
    }
    // More than two modules are needed, the first of them the program itself under its w2k name.
    ASSERT_GT(reports[0].size(), 2u);
    EXPECT_NE(std::string::npos, reports[0][0].find("zorvo_crash_w2k")) << reports[0][0];
    // The module names and their status lines must agree line for line.
    EXPECT_EQ(reports[0], reports[1]);
}

// Install in this process; the filter and the terminate handler are put
// back afterwards.
class CrashHandlerInstall : public ::testing::Test {
protected:
    // Installing Previous as the filter makes it the predecessor of whatever filter the handler
    // installs; the terminate handler and crash folder are saved for TearDown.
    void SetUp() override
    {
        terminate_ = std::get_terminate();
        filter_ = ::SetUnhandledExceptionFilter(&Previous);
        saved_ = Handler().crashFolder;
    }
    void TearDown() override
    {
        ::SetUnhandledExceptionFilter(filter_);
        std::set_terminate(terminate_);
        // dumpBaseName goes back to "QM", the value the install tests show it taking.
        Handler().crashFolder = saved_;
        Handler().dumpBaseName = L"QM";
    }

    static crash::crash_handler_t& Handler() { return crash::crash_handler_t::Instance(); }

    // Counts calls and passes the exception on.
    static LONG WINAPI Previous(EXCEPTION_POINTERS*)
    {
        ++previousCalls_;
        return EXCEPTION_CONTINUE_SEARCH;
    }

    // Static, because a filter is a plain function with no test object.
    static int previousCalls_;
    std::terminate_handler terminate_ = nullptr;
    LPTOP_LEVEL_EXCEPTION_FILTER filter_ = nullptr;
    std::wstring saved_;
};

int CrashHandlerInstall::previousCalls_ = 0;

TEST_F(CrashHandlerInstall, TakesTheExecutableFolderAndTheLogFolder)
{
    // Install sets the crash folder to the executable's folder and installs TopLevelFilter;
    // putting it in again returns it as the current filter.
    Handler().Install();
    EXPECT_EQ(test::TestProgramFolder(), Handler().crashFolder);
    EXPECT_EQ(&crash::crash_handler_t::TopLevelFilter,
              ::SetUnhandledExceptionFilter(&crash::crash_handler_t::TopLevelFilter));

    // Changed first, to show that InstallForLogFile sets the base name back to QM.
    Handler().dumpBaseName = L"Other";
    // The crash folder becomes the folder part of the log file's path.
    Handler().InstallForLogFile("C:\\ProgramData\\Zorvo\\Backup\\Svc.ZorvoTools.log");
    EXPECT_EQ(L"C:\\ProgramData\\Zorvo\\Backup", Handler().crashFolder);
    EXPECT_EQ(L"QM", Handler().dumpBaseName);

    // A log path without a folder keeps the executable's folder.
    Handler().InstallForLogFile("Svc.ZorvoTools.log");
    EXPECT_EQ(test::TestProgramFolder(), Handler().crashFolder);
}

TEST_F(CrashHandlerInstall, ThePreviousFilterHasTheLastWordEvenWithoutADump)
{
    Handler().Install();
    // A second install must not make the filter its own predecessor.
    Handler().Install();
    // A regular file named "file" sits where a folder would be needed, so file\dumps cannot be
    // made and the dump fails.
    const scratch_folder_t folder;
    folder.PutFile(L"file");
    Handler().crashFolder = folder.Join(L"file\\dumps");
    CCommonLibSettings values;
    // Out-of-process dumps are off only while the override lives, so the filter dumps in this
    // process.
    values.outOfProcessDumps = false;
    const CCommonLibSettings::ScopedTestOverride inProcess(values);
    // A made-up access violation with a zeroed context, given straight to the filter.
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = kAccessViolation;
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    test::LogCapture capture;
    previousCalls_ = 0;

    // Even with the dump failing, the filter calls Previous exactly once and passes its result on.
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, crash::crash_handler_t::TopLevelFilter(&pointers));

    EXPECT_EQ(1, previousCalls_);
    const auto texts = crash_test::LogTexts(capture.Lines());
    EXPECT_TRUE(Contains(texts, "Trying to generate crash dump"));
    EXPECT_TRUE(Contains(texts, "ERR |Cannot generate crash dump."));
    EXPECT_TRUE(Contains(texts, "Crash handlers were successfully executed."));
}

}  // namespace
