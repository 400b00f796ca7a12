/*
 * Tests how a process starts its log. Most cases run log_probe.exe as a child with options, then
 * read back the path it prints and the file it wrote. The environment-header and UTC-offset cases
 * call the logging functions in this process instead. The fixture's Start keeps the child's output
 * lines in output_ for later checks and returns the text after "path=". LogLines cuts each file
 * line up to its "> ", so rows can be compared from the section column on. Each fixture test gets
 * its own scratch folder, and the registry cases add a scratch key passed to the child as
 * --product-key.
 */
#include "framework/logging/files/log_startup.h"

#include "framework/strings/conversion.h"
#include "framework/win/folders.h"
#include "framework/win/module.h"
#include "support/child_process.h"
#include "support/gzip_file.h"
#include "support/held_file.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"
#include "support/scratch_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

// The lines of a log file from the section prefix on.
std::vector<std::string> LogLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    const std::string text = test::ReadFileBytes(path);
    std::size_t start = 0;
    // Only lines ended by CRLF are collected, so text after the last CRLF is dropped. A line
    // without "> " is kept whole; otherwise only what follows the first "> " is kept, e.g. "abc> |
    // x" gives "| x".
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        const std::string line = text.substr(start, end - start);
        const std::size_t prefix = line.find("> ");
        lines.push_back(prefix == std::string::npos ? line : line.substr(prefix + 2));
        start = end + 2;
    }
    return lines;
}

// A line that matches the whole ECMAScript expression.
::testing::Matcher<std::string> LineMatching(const std::string& expression)
{
    // The regex is rebuilt for each line tested, and regex_match needs the whole line to match,
    // not just a part of it.
    return ::testing::Truly(
        [expression](const std::string& line) { return std::regex_match(line, std::regex(expression)); });
}

class LogStartupTest : public ::testing::Test {
protected:
    // Runs the log program; its "path=" line.
    std::string Start(const std::wstring& arguments)
    {
        // A non-zero exit is reported without stopping the test, so the path is still looked for
        // in the output.
        const test::child_result_t result = test::RunChild(test::TestProgramFolder() + L"\\log_probe.exe", arguments);
        EXPECT_EQ(0u, result.exitCode) << result.output;
        output_ = result.Lines();
        // The first line starting with "path=" wins. A bare "path=" yields an empty string, which
        // the tests below expect when no log file was opened.
        for (const std::string& line : output_) {
            if (line.compare(0, 5, "path=") == 0)
                return line.substr(5);
        }
        ADD_FAILURE() << "no path in " << result.output;
        return std::string();
    }

    std::vector<std::string> output_;

    // The path is quoted so the child sees it as one argument even if the scratch folder's path
    // has spaces.
    std::wstring LogOption(const wchar_t* name = L"Svc.ZorvoTools.log") const
    {
        return L"-log \"" + folder_.Join(name) + L"\"";
    }

    test::scratch_folder_t folder_;
};

TEST_F(LogStartupTest, TheHeaderDescribesModuleTimeSystemAndProcess)
{
    // The child must report the file it opened at exactly the requested path, and it must print
    // the two flag lines checked through output_.
    EXPECT_EQ(Utf8(folder_.Join(L"Svc.ZorvoTools.log")), Start(LogOption()));
    EXPECT_THAT(output_, Contains("hiding-secrets=1"));
    EXPECT_THAT(output_, Contains("size-checks=1"));
    const std::vector<std::string> lines = LogLines(folder_.Join(L"Svc.ZorvoTools.log"));
    // Nine spaces and a bar make up the section column that is left after LogLines has cut the
    // prefix.
    const std::string prefix = "         | ";
    ASSERT_GE(lines.size(), 5u);
    EXPECT_THAT(lines[0], HasSubstr(prefix + "LOG: Initializing log file for process with PID "));
    EXPECT_EQ(prefix, lines[1]);
    EXPECT_EQ(prefix + std::string(77, '='), lines[2]);
    // Lines logged while the header is collected come before it.
    const auto open = std::find(lines.begin() + 3, lines.end(), prefix + "{");
    ASSERT_NE(lines.end(), open);
    // The executable path must be the first row after the opening brace, so the header block
    // starts with the module group.
    EXPECT_EQ(prefix + "  Path to the executable module: " + Utf8(test::TestProgramFolder() + L"\\log_probe.exe"),
              *(open + 1));
    EXPECT_THAT(lines, Contains(prefix + "  Path to the executable module: " +
                                Utf8(test::TestProgramFolder() + L"\\log_probe.exe")));
    EXPECT_THAT(lines, Contains(prefix + "  Module architecture: 64-bit"));
    EXPECT_THAT(lines, Contains(prefix + "  Module version: 2.5.0.7"));
    EXPECT_THAT(lines, Contains(prefix + "  Build edition: standard"));
    EXPECT_THAT(lines, Contains(prefix + "  Comments: Starts the process log"));
    // No error line may appear anywhere, so every header group succeeded for the probe.
    for (const std::string& line : lines)
        EXPECT_THAT(line, ::testing::Not(HasSubstr("ERR |")));
    // The OS text is compared literally, so the child must report this exact string.
    EXPECT_THAT(lines, Contains(prefix + "  OS version: Microsoft Windows 7 (64-bit) (6.1.7601) Service Pack 1"));
    // Only the shape of the time and offset is checked, because their values depend on when and
    // where the test runs.
    EXPECT_THAT(lines,
                Contains(LineMatching(
                    R"(         \|   UTC Time: [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\. UTC offset: [-+][0-9]{4}\.)")));
    EXPECT_THAT(lines, Contains(LineMatching(R"(         \|   Processors num: [1-9][0-9]*)")));
    EXPECT_THAT(lines, Contains(LineMatching(R"(         \|   Installed memory, MB: [1-9][0-9]*)")));
    EXPECT_THAT(lines, Contains(LineMatching(R"(         \|   PID: [1-9][0-9]*)")));
    // The closing brace must be the very last line, so nothing was logged after the header.
    EXPECT_EQ(prefix + "}", lines.back());
    for (const std::string& line : lines)
        EXPECT_THAT(line, ::testing::Not(HasSubstr("Path to this module"))) << "the module is the executable";
}

TEST_F(LogStartupTest, AHeldLogGivesTheNumberedVariantAndItsPath)
{
    const std::wstring held = folder_.Join(L"Svc.ZorvoTools.log");
    // With --hold the plain name is already held when the log starts. The log then opens under the
    // _1 name, and that is the path Start must return.
    EXPECT_EQ(Utf8(folder_.Join(L"Svc.ZorvoTools_1.log")), Start(L"--hold \"" + held + L"\" " + LogOption()));
    EXPECT_THAT(LogLines(folder_.Join(L"Svc.ZorvoTools_1.log")), Contains(HasSubstr("Module architecture: 64-bit")));
}

TEST_F(LogStartupTest, NoLogFileGivesEmptyText)
{
    // A plain file named "file" makes the folder "file\\sub" impossible to create, so no log file
    // can be opened.
    folder_.WriteFile(L"file", "x");
    EXPECT_EQ("", Start(L"-LOG \"" + folder_.Join(L"file\\sub\\Svc.ZorvoTools.log") + L"\""));
    EXPECT_THAT(output_, Contains("hiding-secrets=0")) << "without a receiver the log keeps buffering";
}

TEST_F(LogStartupTest, AConfiguredFolderThatCannotBeMadeFallsBackToTheDefaultFolder)
{
    // A scratch key under HKLM is given to the child as --product-key, so LogDirectory is read
    // from there.
    test::scratch_key_t key(HKEY_LOCAL_MACHINE);
    folder_.WriteFile(L"file", "x");
    // The configured folder lies under a plain file and cannot be made, which forces the fallback.
    key.PutText(L"LogDirectory", REG_SZ, folder_.Join(L"file\\sub"));
    // The fallback is a fixed folder under the all-users profile, holding the default log name.
    const std::wstring expected = fs::GetAllUsersProfileFolder() + L"\\Zorvo\\Backup\\Svc.ZorvoTools.log";
    EXPECT_EQ(Utf8(expected), Start(L"--product-key \"" + key.Path() + L"\""));
    key.DeleteValue(L"LogDirectory");
    EXPECT_EQ(Utf8(expected), Start(L"--product-key \"" + key.Path() + L"\""))
        << "without LogDirectory the default folder is the first choice";
}

TEST_F(LogStartupTest, AnEmptyLogPathLogsToStandardOutputAndReturnsNoPath)
{
    // An empty -log value sends the log to standard output, so the child's lines are read directly
    // instead of through Start.
    const test::child_result_t result =
        test::RunChild(test::TestProgramFolder() + L"\\log_probe.exe", L"--messages 2 -log \"\"");
    EXPECT_EQ(0u, result.exitCode) << result.output;
    const std::vector<std::string> lines = result.Lines();
    // The output starts with a rule of 74 slashes, and the first log line follows it.
    const std::string rule(74, '/');
    ASSERT_GE(lines.size(), 4u) << result.output;
    EXPECT_EQ(rule, lines.front());
    EXPECT_THAT(lines[1], HasSubstr("         | LOG: Initializing log file for process with PID "));
    // The path line is still printed, with nothing after "=", because no file was opened.
    EXPECT_THAT(lines, Contains("path="));
    // --messages 2 makes the child log numbered messages, and the last of them must appear.
    EXPECT_THAT(lines, Contains(HasSubstr("         | Message 2 of 2.")));
}

TEST_F(LogStartupTest, WithoutALogOptionTheExpandedLogDirectoryIsUsed)
{
    test::scratch_key_t key(HKEY_LOCAL_MACHINE);
    ::SetEnvironmentVariableW(L"ZORVO_LOG_FOLDER", folder_.Path().c_str());
    key.PutText(L"LogDirectory", REG_EXPAND_SZ, L"%ZORVO_LOG_FOLDER%\\logs");
    const std::wstring expected = folder_.Join(L"logs\\Svc.ZorvoTools.log");
    // "-log" as the last argument names no path.
    EXPECT_EQ(Utf8(expected), Start(L"--product-key \"" + key.Path() + L"\" -log"));
    // The logs subfolder did not exist before, so starting the log must have created it.
    EXPECT_TRUE(test::FileExists(expected));
}

TEST_F(LogStartupTest, ALogOverTheLimitIsArchivedBeforeTheFirstStartLine)
{
    // The old log is 5002 bytes, more than the 4096 given by --limits.
    const std::string old = std::string(5000, 'o') + "\r\n";
    folder_.WriteFile(L"Svc.ZorvoTools.log", old);
    Start(L"--limits 4096 2 " + LogOption());
    // The archive holds exactly the old bytes, and the fresh log begins with the start line, so no
    // old text stays in the log.
    EXPECT_EQ(old, test::ReadGzipFile(folder_.Join(L"Svc.ZorvoTools.log.gz")));
    const std::vector<std::string> lines = LogLines(folder_.Join(L"Svc.ZorvoTools.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines[0], HasSubstr("LOG: Initializing log file for process with PID "));
}

TEST_F(LogStartupTest, ProbedVersionIgnoresAStaleLastError)
{
    // Only the OS version row is checked. With --probe given, it must read the same as in a plain
    // start.
    Start(L"--probe " + LogOption());
    EXPECT_THAT(LogLines(folder_.Join(L"Svc.ZorvoTools.log")),
                Contains("         |   OS version: Microsoft Windows 7 (64-bit) (6.1.7601) Service Pack 1"));
}

// A library mapped as data: a module that is not the executable.
win::win_module_t LoadAsData(const std::wstring& path)
{
    // LOAD_LIBRARY_AS_DATAFILE maps the file without running its code, which is enough for reading
    // its resources.
    const HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(nullptr, module) << ::GetLastError();
    // The deleter frees the mapping when the win_module_t is destroyed. The path given here is
    // what the header reports for this module.
    return win::win_module_t([](HMODULE m) { ::FreeLibrary(m); }, module, path);
}

TEST(EnvironmentHeaderTest, ALibraryNamesItselfAndItsVersion)
{
    const std::wstring path = test::TestProgramFolder() + L"\\version_neutral.dll";
    const win::win_module_t module = LoadAsData(path);
    // Because the module is not the executable, a "Path to this module" row follows the first
    // line, and the executable row names the test runner.
    const std::vector<std::string> lines = logging::CollectEnvironmentHeader("First", module);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ("First", lines[0]);
    EXPECT_EQ("Path to this module: " + Utf8(path), lines[1]);
    EXPECT_EQ("Path to the executable module: " + Utf8(test::TestProgramFolder() + L"\\framework_logging_tests.exe"),
              lines[2]);
    EXPECT_EQ("Module architecture: 64-bit", lines[3]);
    EXPECT_EQ("Module version: 1.2.3.4", lines[4]);
    EXPECT_EQ("Build edition: standard", lines[5]);
    EXPECT_EQ("Comments: Language-neutral comments", lines[6]);
}

TEST(EnvironmentHeaderTest, AFailingGroupCostsOnlyItsOwnLines)
{
    // A library without a version resource: the module group stops there.
    const std::wstring path = test::TestProgramFolder() + L"\\zorvo_unload_test.dll";
    const win::win_module_t module = LoadAsData(path);
    test::LogCapture capture;
    // An empty first line adds no row, so the module path comes at index 0.
    const std::vector<std::string> lines = logging::CollectEnvironmentHeader(std::string(), module);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("Path to this module: " + Utf8(path), lines[0]);
    // Index 1, the executable path, is not checked. The architecture row still appears, and the
    // version-dependent rows after it are left out.
    EXPECT_EQ("Module architecture: 64-bit", lines[2]);
    // A find result of 0 means the row starts with this text.
    EXPECT_EQ(0u, lines[3].find("UTC Time: ")) << "the next group still runs";
    EXPECT_THAT(lines, ::testing::Not(Contains("Build edition: standard")));
    // The failure is logged as an error, not thrown, so the call still returns its rows.
    EXPECT_THAT(capture.Lines(), Contains(HasSubstr("ERR |")));
}

TEST(UtcOffsetTest, BiasBecomesSignedHoursAndMinutes)
{
    // The argument is a bias in minutes whose sign is opposite to the offset. For example, -330 is
    // 5 h 30 ahead and gives +0530, while 480 is 8 h behind and gives -0800.
    EXPECT_EQ("+0000", logging::FormatUtcOffset(0));
    EXPECT_EQ("+0530", logging::FormatUtcOffset(-330));
    EXPECT_EQ("-0800", logging::FormatUtcOffset(480));
    EXPECT_EQ("+1245", logging::FormatUtcOffset(-765));
    EXPECT_EQ("-0930", logging::FormatUtcOffset(570));
    // The current offset is always a sign followed by four digits.
    EXPECT_EQ(5u, logging::GetUtcOffsetText().size());
}

}  // namespace
