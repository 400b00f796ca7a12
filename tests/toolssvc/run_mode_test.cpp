/*
 * Tests the entry-point helpers of the service program. ParseRunMode picks the run mode from the
 * full argument vector with the program path first, and LogFolderOf derives a folder from the log
 * path. The other tests check the state left behind by starting the log and crash handler, by
 * reading the process arguments, and by running the service outside a service manager.
 */
#include "toolssvc/program_entry.h"
#include "toolssvc/run_mode.h"
#include "toolssvc/svc_base.h"

#include "framework/crash/crash_handler.h"
#include "framework/exc/exc_base.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One command line, given without the program path that the test puts in front, and the mode
// expected for it.
struct ModeCase {
    std::vector<std::wstring> arguments;  // after the program path
    std::int32_t mode;
};

// As the cases show, dashes and slashes anywhere in an argument are ignored, as is case, so
// "in-stall" and "/-/u/n/i/n/s/t/a/l/l-" name modes. A blank or an extra letter does not: "st op"
// and "installer" fall back to running as a service. Arguments that name no mode, such as -log and
// its path, are passed over, and the first argument that does name a mode decides.
TEST(ParseRunMode, FirstArgumentThatNamesAModeWins)
{
    const ModeCase cases[] = {
        {{}, toolssvc::kRunAsService},
        {{L"-install"}, toolssvc::kRunInstall},
        {{L"/Install"}, toolssvc::kRunInstall},
        {{L"--INSTALL"}, toolssvc::kRunInstall},
        {{L"in-stall"}, toolssvc::kRunInstall},
        {{L"-stop-"}, toolssvc::kRunStop},
        {{L"st op"}, toolssvc::kRunAsService},
        {{L"start", L"install"}, toolssvc::kRunStart},
        {{L"-log", L"C:\\x\\a.log", L"Uninstall"}, toolssvc::kRunUninstall},
        {{L"-log", L"C:\\x\\a.log"}, toolssvc::kRunAsService},
        {{L"debug"}, toolssvc::kRunDebug},
        {{L"/-/u/n/i/n/s/t/a/l/l-"}, toolssvc::kRunUninstall},
        {{L"installer"}, toolssvc::kRunAsService},
    };
    for (const ModeCase& c : cases) {
        std::vector<std::wstring> args{L"C:\\svc\\ZorvoToolsSvc.exe"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(c.mode, toolssvc::ParseRunMode(args)) << testing::PrintToString(c.arguments);
    }
}

// The first element is always taken as the program path, so "install" there is ignored, and an
// empty vector also means running as a service.
TEST(ParseRunMode, ProgramPathIsNeverAMode)
{
    EXPECT_EQ(toolssvc::kRunAsService, toolssvc::ParseRunMode({L"install"}));
    EXPECT_EQ(toolssvc::kRunAsService, toolssvc::ParseRunMode({}));
}

// Forward slashes and backslashes both count as separators, and the result always ends in a
// backslash. A path with no separator is kept whole as the folder, so "a.log" yields "a.log\" and
// an empty path yields a lone backslash.
TEST(LogFolderOf, FolderOfTheLogPathWithTrailingBackslash)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\x\\a.log", L"C:\\x\\"},
        {L"C:/x/y/a.log", L"C:/x/y\\"},
        {L"C:\\x/a.log", L"C:\\x\\"},
        {L"a.log", L"a.log\\"},
        {L"", L"\\"},
        {L"\\\\srv\\share\\Svc.ZorvoTools.log", L"\\\\srv\\share\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, toolssvc::LogFolderOf(c.first)) << testing::PrintToString(c.first);
}

// The one test that starts this process's log. The capture around the
// start puts the suite's own receiver back afterwards, which closes the file.
TEST(StartLogAndCrashHandler, LogsToTheGivenFileAndDumpsBesideIt)
{
    test::scratch_folder_t folder;
    const std::wstring logPath = folder.Join(L"logs\\svc.log");
    std::wstring started;
    {
        test::LogCapture restoresTheReceiver;
        // The path after -log is the log file even with a mode argument after it. The log folder
        // then becomes the crash folder, and dumps use the base name QM.
        started = toolssvc::StartLogAndCrashHandler({L"ZorvoToolsSvc.exe", L"-log", logPath, L"install"});
    }
    EXPECT_EQ(logPath, started);
    EXPECT_TRUE(test::FileExists(logPath));
    const crash::crash_handler_t& handler = crash::crash_handler_t::Instance();
    EXPECT_EQ(folder.Join(L"logs"), handler.crashFolder);
    EXPECT_EQ(L"QM", handler.dumpBaseName);
}

TEST(ReadCommandLineArgs, StartsWithTheProgramPath)
{
    // The process's own path comes first, and it is expected to contain the test binary's name.
    const std::vector<std::wstring> args = toolssvc::ReadCommandLineArgs();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(std::wstring::npos, args[0].find(L"toolssvc_tests"));
}

// Outside a service manager the dispatcher fails and the service object
// ends with the call; no pointer to it may outlive it.
TEST(RunService, LeavesNoPointerToItsEndedServiceObject)
{
    test::LogCapture log;
    toolssvc::RunService(L"\\");
    // Once RunService returns, the global instance pointer is back to null.
    EXPECT_EQ(nullptr, toolssvc::g_serviceInstance);
}

}  // namespace
