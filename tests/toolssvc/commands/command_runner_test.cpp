/*
 * Tests how CCommandRunner and CSimpleProcess start child programs, read their output and end
 * them. program_doubles_t lets each test script what the program named netsh does and records each
 * command line started, while LogCapture collects the log lines. BuildProcessCommandLine is
 * checked case by case. The runner fixtures cover line splitting, exit codes, timeouts, failing
 * callbacks, start failures and a stop event. The process fixture covers waiting, termination,
 * moves, detaching and batch files.
 */
#include "toolssvc/command_runner.h"
#include "toolssvc/service_stopping.h"
#include "toolssvc/simple_process.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/win/event.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/program_doubles.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using toolssvc::BuildProcessCommandLine;
using toolssvc::CCommandRunner;
using toolssvc::CSimpleProcess;

// Long enough that only a hanging child makes a run reach it.
const std::uint32_t kLongTimeoutMs = 30000;

TEST(BuildProcessCommandLine, ChoosesHowTheSystemFindsTheProgram)
{
    struct Case {
        std::wstring program;
        std::wstring arguments;
        std::wstring applicationName;
        std::wstring commandLine;
    };
    // An empty applicationName lets the system look the program up. A program with a folder gives
    // its full path as the application name and only the file name on the command line, e.g.
    // C:/tools/reg.exe with add x gives reg.exe add x. A .bat name runs as cmd.exe /C with the
    // name quoted. A non-empty program joins the arguments with one space, so empty arguments
    // leave a trailing space and " -uninstall" gives two spaces.
    const Case cases[] = {
        {L"netsh", L"interface show", L"", L"netsh interface show"},
        {L"", L"ping -n 1 ::1", L"", L"ping -n 1 ::1"},
        {L"clean.bat", L"/q", L"", L"cmd.exe /C \"clean.bat\" /q"},
        {L"C:\\svc\\selfdestroy.bat", L"", L"", L"cmd.exe /C \"C:\\svc\\selfdestroy.bat\" "},
        // Only the lower-case suffix goes through cmd.exe.
        {L"CLEAN.BAT", L"/q", L"", L"CLEAN.BAT /q"},
        {L"C:\\svc\\ZorvoToolsSvc.exe", L" -uninstall", L"C:\\svc\\ZorvoToolsSvc.exe",
         L"ZorvoToolsSvc.exe  -uninstall"},
        {L"C:/tools/reg.exe", L"add x", L"C:/tools/reg.exe", L"reg.exe add x"},
        {L"tools\\msiexec", L"/i a.msi", L"tools\\msiexec", L"msiexec /i a.msi"},
        {L"netsh", L"", L"", L"netsh "},
    };
    // The program text is streamed with each failure so the failing case can be told apart.
    for (const Case& c : cases) {
        const toolssvc::SProcessCommandLine line = BuildProcessCommandLine(c.program, c.arguments);
        EXPECT_EQ(c.applicationName, line.applicationName) << testing::PrintToString(c.program);
        EXPECT_EQ(c.commandLine, line.commandLine) << testing::PrintToString(c.program);
    }
}

TEST(CommandText, NamesProgramPrefixAndArguments)
{
    // The prefix goes in verbatim after the program and one space, so it carries its own trailing
    // space; with an empty program the separating space goes too.
    EXPECT_EQ(L"netsh interface show", CCommandRunner(L"netsh", L"", 1).GetCommandText(L"interface show"));
    EXPECT_EQ(L"reg /f add", CCommandRunner(L"reg", L"/f ", 1).GetCommandText(L"add"));
    EXPECT_EQ(L"/f add", CCommandRunner(L"", L"/f ", 1).GetCommandText(L"add"));
}

class CommandRunnerTest : public ::testing::Test {
protected:
    // Runs the shared netsh runner and appends each output line to lines_.
    std::uint32_t Run(const std::wstring& arguments, std::uint32_t timeoutMs = kLongTimeoutMs)
    {
        return netsh_.Run(
            arguments, [this](const std::string& line) { lines_.push_back(line); }, timeoutMs);
    }

    // Keeps only the log lines at error level, found by their "ERR |" tag.
    std::vector<std::string> ErrorLines() const
    {
        std::vector<std::string> errors;
        for (const std::string& line : log_.Lines())
            if (line.find("ERR |") != std::string::npos)
                errors.push_back(line);
        return errors;
    }

    test::program_doubles_t doubles_;
    test::LogCapture log_;
    // Its own timeout is the long one, while Run passes a timeout for each call.
    CCommandRunner netsh_{L"netsh", L"", kLongTimeoutMs};
    std::vector<std::string> lines_;
};

TEST_F(CommandRunnerTest, SplitsOutputIntoLines)
{
    struct Case {
        std::string script;
        std::vector<std::string> lines;
    };
    // A real newline separates script commands, while the escaped \r and \n are what out and err
    // print. The cases show that CRLF and a lone final CR both end a line, blank lines are kept,
    // stderr lines join stdout lines, and empty output gives no line; "a\r\r\n" keeps one CR as
    // "a\r".
    const Case cases[] = {
        {"out a\\r\\nb", {"a", "b"}},
        {"out x\\r", {"x"}},
        {"out \\n\\nz\\n", {"", "", "z"}},
        // Only the one carriage return before the line feed goes.
        {"out a\\r\\r\\n", {"a\r"}},
        {"out first\\n\nerr second\\n", {"first", "second"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        doubles_.SetScript(L"netsh", c.script);
        lines_.clear();
        EXPECT_EQ(0u, Run(L"show"));
        EXPECT_EQ(c.lines, lines_) << c.script;
    }
}

TEST_F(CommandRunnerTest, HandsOverManyLinesInOrder)
{
    // Many numbered lines check that none is lost, doubled or reordered, and exit 3 checks that
    // the code still arrives after them.
    doubles_.SetScript(L"netsh", "lines 500 line \nexit 3\n");
    EXPECT_EQ(3u, Run(L"show"));
    ASSERT_EQ(500u, lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i)
        ASSERT_EQ("line " + std::to_string(i + 1), lines_[i]);
}

TEST_F(CommandRunnerTest, StartsTheProgramByItsBareNameWithTheArguments)
{
    // The arguments reach the child unchanged, quotes and trailing space included.
    EXPECT_EQ(0u, Run(L"interface ipv4 show address name=\"lo\" "));
    EXPECT_THAT(doubles_.Calls(), ElementsAre("netsh interface ipv4 show address name=\"lo\" "));
}

TEST_F(CommandRunnerTest, StartsAProgramGivenByPathUnderItsFileName)
{
    // Given a full path, the recorded command line names only netsh.exe, as
    // BuildProcessCommandLine does for paths.
    const CCommandRunner runner(doubles_.PathOf(L"netsh"), L"", kLongTimeoutMs);
    EXPECT_EQ(0u, runner.Run(L"show", CCommandRunner::output_callback_t()));
    EXPECT_THAT(doubles_.Calls(), ElementsAre("netsh.exe show"));
}

TEST_F(CommandRunnerTest, ReturnsEveryExitCodeOfAnEndedChild)
{
    // 259 is STILL_ACTIVE and 0xFFFFFFFF the failed-wait value: both are
    // ordinary exit codes once the child has ended.
    for (const std::uint32_t code : {1u, 259u, 0xFFFFFFFFu}) {
        doubles_.SetScript(L"netsh", "exit " + std::to_string(code));
        // The time bound shows that none of these codes is taken for a running child and waited
        // out to the timeout.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(code, Run(L"show"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << code;
    }
    EXPECT_THAT(ErrorLines(), ElementsAre());
}

TEST_F(CommandRunnerTest, ReturnsTheExitCodeWithoutCapturingOutput)
{
    // With a null callback the output is left unread and the exit code still comes back.
    doubles_.SetScript(L"netsh", "out not read\\r\\n\nexit 5");
    EXPECT_EQ(5u, netsh_.Run(L"show", CCommandRunner::output_callback_t(), kLongTimeoutMs));
}

TEST_F(CommandRunnerTest, ZeroTimeoutEndsTheRunAtOnce)
{
    doubles_.SetScript(L"netsh", "hang");
    // The command is named in UTF-8.
    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { Run(L"set name=\"r\u00e9seau\"", 0); });
    // The message gives the command and the timeout in milliseconds, and the same text reaches the
    // error log.
    EXPECT_STREQ("Timeout while executing netsh set name=\"r\xc3\xa9seau\" command: 0 ms", e.what());
    EXPECT_THAT(ErrorLines(), Contains(HasSubstr("Timeout while executing netsh set name=")));
}

TEST_F(CommandRunnerTest, TimeOutEndsTheChildAndHandsOverItsOutput)
{
    doubles_.SetScript(L"netsh", "out before\\r\\nlast\nhang");
    const auto start = std::chrono::steady_clock::now();
    // Long enough for the double to start and print under a loaded machine.
    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { Run(L"show", 5000); });
    EXPECT_STREQ("Timeout while executing netsh show command: 5000 ms", e.what());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // Lines printed before the timeout reach the callback before the exception is thrown.
    EXPECT_THAT(lines_, ElementsAre("before", "last"));
}

TEST_F(CommandRunnerTest, CallbackFailureIsLoggedPerLineAndTheRunGoesOn)
{
    doubles_.SetScript(L"netsh", "out a\\nb\\nc\nexit 2");
    // The callback throws on every line, yet all three lines are offered and exit code 2 still
    // comes back, with one error log line per failure.
    int calls = 0;
    const std::uint32_t code = netsh_.Run(
        L"show",
        [&](const std::string&) {
            ++calls;
            throw exc::runtime_exc_t("cannot take the line");
        },
        kLongTimeoutMs);
    EXPECT_EQ(2u, code);
    EXPECT_EQ(3, calls);
    const auto errors = ErrorLines();
    EXPECT_EQ(3, std::count(errors.begin(), errors.end(), "tools    | ERR |Error while processing command output."));
}

TEST_F(CommandRunnerTest, StartFailureNamesTheCommandAndLogsNothing)
{
    const CCommandRunner runner(L"zorvo-no-such-program", L"", kLongTimeoutMs);
    const auto e = test::ThrownBy<exc::win_sys_exc_t>(
        [&] { runner.Run(L"show", CCommandRunner::output_callback_t(), kLongTimeoutMs); });
    // The Win32 error of the failed start becomes the exception's code, and one of its texts names
    // the whole command line.
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND), e.GetCode());
    EXPECT_THAT(test::PartTexts(e), Contains("Failed to create child process for: zorvo-no-such-program show"));
    EXPECT_THAT(log_.Lines(), ElementsAre());
}

// A runner that watches a stop event, as the service's runners do.
class StoppableRunnerTest : public CommandRunnerTest {
protected:
    // The pid a "left running" text names.
    static DWORD PidIn(const std::string& text)
    {
        // 9 is the length of "with pid "; stoul reads the digits that follow and stops at the
        // colon, and text without that phrase gives 0.
        const std::size_t at = text.find("with pid ");
        return at == std::string::npos ? 0 : std::stoul(text.substr(at + 9));
    }

    win::win_handle_t stop_ = win::CreateUnnamedEvent(true);
    // The runner gets the stop event by address and watches it while a child runs.
    CCommandRunner watching_{L"netsh", L"", kLongTimeoutMs, &stop_};
};

// The network configuration goes on after a stop with the adapters it has
// found: a program started once the stop is set is awaited as ever.
TEST_F(StoppableRunnerTest, AProgramStartedAfterTheStopIsAwaited)
{
    win::SignalEvent(stop_);
    // The stop is set before the start, yet the run waits through the 700 ms sleep, hands over the
    // output and returns exit code 4 without any log line.
    doubles_.SetScript(L"netsh", "sleep 700\nout done\\r\\n\nexit 4");
    EXPECT_EQ(4u, watching_.Run(L"set x", [this](const std::string& line) { lines_.push_back(line); }));
    EXPECT_THAT(lines_, ElementsAre("done"));
    EXPECT_THAT(doubles_.Calls(), ElementsAre("netsh set x"));
    EXPECT_THAT(log_.Lines(), ElementsAre());
}

TEST_F(StoppableRunnerTest, AStopLeavesTheRunningChildToFinishOnItsOwn)
{
    // Not "hang": should the test fail half-way, the child still ends.
    doubles_.SetScript(L"netsh", "out begun\\r\\n\nsleep 60000");
    const auto start = std::chrono::steady_clock::now();
    // The stop arrives once the child is seen at work.
    const auto e = test::ThrownBy<toolssvc::CServiceStoppingExc>([&] {
        // Setting the stop from the callback means it arrives only after the child has printed,
        // while the runner is still waiting on a live child.
        watching_.Run(L"set x", [this](const std::string& line) {
            lines_.push_back(line);
            win::SignalEvent(stop_);
        });
    });
    // Well below the 60 s sleep: the runner returns on the stop instead of waiting for the child.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_THAT(lines_, ElementsAre("begun"));
    const std::string text = e.what();
    EXPECT_THAT(text, ::testing::MatchesRegex("\"netsh set x\" is left running with pid \\d+: the service is "
                                              "stopping\\."));
    EXPECT_THAT(log_.Lines(), ElementsAre("tools    | WARN|" + text));

    // The pid in the message must name a live process that is still running 500 ms later; the test
    // then ends it itself.
    const HANDLE child = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, PidIn(text));
    ASSERT_NE(nullptr, child) << text;
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(child, 500));
    ::TerminateProcess(child, 7);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(child, 5000));
    ::CloseHandle(child);
}

TEST_F(StoppableRunnerTest, AnEmptyStopEventHolderIsNeverSet)
{
    // A default win_handle_t holds no event, and the runner runs to the exit code as if a stop had
    // never been set.
    const win::win_handle_t none;
    const CCommandRunner runner(L"netsh", L"", kLongTimeoutMs, &none);
    doubles_.SetScript(L"netsh", "exit 6");
    EXPECT_EQ(6u, runner.Run(L"show", CCommandRunner::output_callback_t()));
    EXPECT_THAT(doubles_.Calls(), ElementsAre("netsh show"));
}

class SimpleProcessTest : public ::testing::Test {
protected:
    // A handle of our own, to see the child end after the object let go of it.
    static HANDLE OpenChild(const CSimpleProcess& process)
    {
        // Opened by pid so the test can watch the process after the object closes or lets go of
        // its own handle.
        return ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.GetProcessId());
    }

    static bool HasEnded(HANDLE child) { return ::WaitForSingleObject(child, 5000) == WAIT_OBJECT_0; }

    test::program_doubles_t doubles_;
    test::LogCapture log_;
};

TEST_F(SimpleProcessTest, WaitTellsARunningChildFromAnEndedOne)
{
    doubles_.SetScript(L"netsh", "sleep 1000\nexit 4");
    CSimpleProcess process(L"netsh", L"show", false);
    // Wait(0) on a sleeping child reports kStillActive at once instead of blocking.
    EXPECT_EQ(CSimpleProcess::kStillActive, process.Wait(0));
    EXPECT_TRUE(process.IsRunning());
    EXPECT_EQ(4u, process.Wait(20000));
    EXPECT_FALSE(process.IsRunning());
    // Without a handle a wait fails with ERROR_INVALID_HANDLE.
    EXPECT_EQ(CSimpleProcess::kWaitFailed, process.Wait(0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), ::GetLastError());
}

TEST_F(SimpleProcessTest, TerminateAndWaitEndsTheChild)
{
    doubles_.SetScript(L"netsh", "hang");
    CSimpleProcess process(L"netsh", L"show", true);
    const HANDLE child = OpenChild(process);
    // The argument becomes the child's exit code, read back below through the test's own handle.
    process.TerminateAndWait(1);
    EXPECT_FALSE(process.IsRunning());
    EXPECT_TRUE(HasEnded(child));
    DWORD code = 0;
    EXPECT_TRUE(::GetExitCodeProcess(child, &code));
    EXPECT_EQ(1u, code);
    ::CloseHandle(child);
    EXPECT_THAT(log_.Lines(), ElementsAre());
}

TEST_F(SimpleProcessTest, DestructionAndMoveOntoEndTheChildHeld)
{
    doubles_.SetScript(L"netsh", "hang");
    HANDLE first = nullptr;
    HANDLE second = nullptr;
    {
        CSimpleProcess target(L"netsh", L"first", false);
        first = OpenChild(target);
        CSimpleProcess source(L"netsh", L"second", false);
        second = OpenChild(source);
        // Move assignment ends the child that target held and takes over source's child, leaving
        // source with none.
        target = std::move(source);
        EXPECT_TRUE(HasEnded(first));
        EXPECT_FALSE(source.IsRunning());
        EXPECT_TRUE(target.IsRunning());
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(second, 0));
    }
    // Leaving the scope destroys target, which ends the second child.
    EXPECT_TRUE(HasEnded(second));
    ::CloseHandle(first);
    ::CloseHandle(second);
}

TEST_F(SimpleProcessTest, ADetachedChildOutlivesTheObject)
{
    // Not "hang": should the test fail half-way, the child still ends.
    doubles_.SetScript(L"netsh", "sleep 20000");
    HANDLE child = nullptr;
    {
        CSimpleProcess process(L"netsh", L"detached", true);
        child = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process.GetProcessId());
        // Detach lets go of the child without ending it; afterwards the object reports nothing
        // running and has no line to read.
        process.Detach();
        EXPECT_FALSE(process.IsRunning());
        EXPECT_FALSE(process.ReadLine());
    }
    // Still alive 500 ms after the object is gone; the test then ends it through its own handle.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(child, 500));
    ::TerminateProcess(child, 7);
    EXPECT_TRUE(HasEnded(child));
    ::CloseHandle(child);
    EXPECT_THAT(log_.Lines(), ElementsAre());
}

TEST_F(SimpleProcessTest, BatchFileRunsThroughCmdInTheGivenFolder)
{
    test::scratch_folder_t folder;
    // The batch file prints its working folder and its first argument; the fourth constructor
    // argument sets that folder.
    const std::wstring batch = folder.WriteFile(L"clean.bat", "@echo folder %CD%\r\n@echo argument %1\r\n");
    CSimpleProcess process(batch, L"first", true, folder.Path());
    std::vector<std::string> lines;
    // Up to 100 waits of 200 ms each, with every available line drained after each wait so output
    // is gathered while the child runs.
    for (int slice = 0; slice < 100 && process.IsRunning(); ++slice) {
        process.Wait(200);
        while (const auto line = process.ReadLine())
            lines.push_back(*line);
    }
    ASSERT_FALSE(process.IsRunning());
    const std::string folderText(folder.Path().begin(), folder.Path().end());
    EXPECT_THAT(lines, ElementsAre("folder " + folderText, "argument first"));
}

}  // namespace
