// Installing, uninstalling, starting and stopping the service: the program's
// command-line modes run as child processes against Wine's service control
// manager, and the installer's own functions in-process where the log or the
// records given to the manager are to be seen.

#include "scm_test_support.h"

#include "toolssvc/service_installer.h"
#include "toolssvc/service_values.h"

#include "support/child_process.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

#include "framework/exc/win_sys_exc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using test::ServiceHandle;
using ::testing::Contains;
using ::testing::ElementsAre;

const wchar_t* const kName = test::kToolsServiceName;

// Calls once with no buffer to learn the size in needed, then fills a buffer of that size. The
// bytes hold QUERY_SERVICE_CONFIGW followed by the strings its pointers refer to, so the vector
// must outlive any use of those pointers.
std::vector<BYTE> QueryConfigBytes(SC_HANDLE service)
{
    DWORD needed = 0;
    ::QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<BYTE> bytes(needed);
    if (!::QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(bytes.data()), needed, &needed))
        throw std::runtime_error("QueryServiceConfigW failed: " + std::to_string(::GetLastError()));
    return bytes;
}

// Sizes the buffer the same way. On failure it returns the error code in angle brackets instead of
// throwing, so a mismatch shows up in the expectation. A null description reads as empty.
std::wstring QueryDescription(SC_HANDLE service)
{
    DWORD needed = 0;
    ::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
    std::vector<BYTE> bytes(needed);
    if (!::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, bytes.data(), needed, &needed))
        return L"<" + std::to_wstring(::GetLastError()) + L">";
    const auto* record = reinterpret_cast<const SERVICE_DESCRIPTIONW*>(bytes.data());
    return record->lpDescription ? record->lpDescription : L"";
}

// Returns 0 when the service cannot be opened or queried. No SERVICE_* state has the value 0, so
// such a failure never equals an expected state.
DWORD QueryState(const wchar_t* name)
{
    const ServiceHandle manager(test::OpenManager());
    const ServiceHandle service(::OpenServiceW(manager.Get(), name, SERVICE_QUERY_STATUS));
    SERVICE_STATUS status = {};
    if (!service.Get() || !::QueryServiceStatus(service.Get(), &status))
        return 0;
    return status.dwCurrentState;
}

// The lines of a log file from the section name on: time and thread cut off.
std::vector<std::string> LogLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    const std::string bytes = test::ReadFileBytes(path);
    std::size_t start = 0;
    // Splits on '\n' and trims a trailing '\r'. A final line end adds no empty last line, because
    // start then equals the size.
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Cuts each line after its first "> ", which ends the time-and-thread prefix. A line
        // without that marker is kept whole.
        const std::size_t thread = line.find("> ");
        lines.push_back(thread == std::string::npos ? line : line.substr(thread + 2));
    }
    return lines;
}

// Polls every 200 ms until none of the paths exists. The existence check runs before the deadline
// check, so paths that vanish just at the limit still count as gone; otherwise it returns false
// after the limit.
bool WaitUntilGone(const std::vector<std::wstring>& paths, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool gone = true;
        for (const auto& path : paths)
            gone = gone && !test::FileExists(path);
        if (gone)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// A copy of the program in a folder of the given name below a scratch
// folder; no service of the tests' name exists before or after a test.
class ServiceModesTest : public ::testing::Test {
protected:
    // Removing the service both before and after each test keeps every test free of any
    // registration under the shared name.
    ServiceModesTest() { test::RemoveServiceIfPresent(kName); }
    ~ServiceModesTest() override { test::RemoveServiceIfPresent(kName); }

    // Must run first: folder_ and program_ set here are used by Register, Run and the file checks.
    // The copy is always named ZorvoToolsSvc.exe.
    std::wstring CopyProgram(const std::wstring& folder)
    {
        folder_ = scratch_.CreateFolder(folder);
        return program_ = scratch_.CopyIn(test::BuiltService(), folder + L"\\ZorvoToolsSvc.exe");
    }

    // The log goes to a file of the test's own, outside the program's folder.
    test::child_result_t Run(const std::wstring& mode)
    {
        // The log path is quoted so scratch paths with blanks reach the program as one argument.
        return test::RunChild(program_, mode + L" -log \"" + LogPath() + L"\"", 120000);
    }

    // The log lives in scratch\logs, outside the program's folder, so the uninstall test can
    // expect config.xml to be the only file left there.
    std::wstring LogPath() const { return scratch_.Join(L"logs\\svc.log"); }
    std::vector<std::string> Log() const { return LogLines(LogPath()); }

    // Registered as the install mode would, without going through it.
    void Register()
    {
        const ServiceHandle manager(test::OpenManager());
        const std::wstring commandLine = L"\"" + program_ + L"\"";
        const ServiceHandle service(::CreateServiceW(manager.Get(), kName, L"Zorvo Tools", SERVICE_ALL_ACCESS,
                                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                                     SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr,
                                                     nullptr, nullptr, nullptr));
        ASSERT_TRUE(service.Get()) << ::GetLastError();
    }

    // scratch_ owns the folder tree; folder_ and program_ stay empty until CopyProgram is called.
    test::scratch_folder_t scratch_;
    std::wstring folder_;
    std::wstring program_;
};

// The first install prints the success line and records the quoted path, LocalSystem and the
// description. The second install finds the service already there, prints nothing, still exits
// with 0, and logs both the already-installed note and a fatal error. The service stays installed
// throughout.
TEST_F(ServiceModesTest, InstallRegistersTheQuotedProgramPathOnceAndSaysSo)
{
    CopyProgram(L"Zorvo Tools");
    const test::child_result_t first = Run(L"install");
    EXPECT_EQ(0u, first.exitCode);
    EXPECT_EQ("Service ZorvoTools was successfully installed.", first.output);

    const ServiceHandle manager(test::OpenManager());
    const ServiceHandle service(::OpenServiceW(manager.Get(), kName, SERVICE_QUERY_CONFIG));
    ASSERT_TRUE(service.Get()) << ::GetLastError();
    const std::vector<BYTE> bytes = QueryConfigBytes(service.Get());
    const auto& config = *reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(bytes.data());
    EXPECT_EQ(DWORD{SERVICE_WIN32_OWN_PROCESS}, config.dwServiceType);
    EXPECT_EQ(DWORD{SERVICE_DEMAND_START}, config.dwStartType);
    EXPECT_EQ(DWORD{SERVICE_ERROR_NORMAL}, config.dwErrorControl);
    // The quotes matter because the folder name holds a blank.
    EXPECT_EQ(L"\"" + program_ + L"\"", std::wstring(config.lpBinaryPathName));
    EXPECT_EQ(L"Zorvo Tools", std::wstring(config.lpDisplayName));
    // lpServiceStartName may be null; it is read as empty instead.
    EXPECT_EQ(L"LocalSystem", std::wstring(config.lpServiceStartName ? config.lpServiceStartName : L""));
    EXPECT_EQ(L"Zorvo tools service", QueryDescription(service.Get()));

    EXPECT_THAT(Log(), Contains("tools    | Service [ZorvoTools] was successfully installed."));

    const test::child_result_t second = Run(L"install");
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_EQ("", second.output);
    EXPECT_EQ(0u, test::OpenServiceError(kName));
    const std::vector<std::string> log = Log();
    EXPECT_THAT(log, Contains("tools    |   [ZorvoTools] service already installed."));
    EXPECT_THAT(log, Contains("tools    | Service [ZorvoTools] was already installed."));
    EXPECT_THAT(log, Contains("tools    | ERR |Fatal error of the Zorvo tools service."));
}

TEST_F(ServiceModesTest, StartAndStopReachRunningAndStopped)
{
    CopyProgram(L"svc");
    // Pings that run for ten minutes keep the service running until it is stopped.
    scratch_.WriteFile(L"svc\\config.xml",
                       "<ZorvoToolsRestoreSpec><PingSpec IntervalSec=\"1\" RetryCount=\"600\">"
                       "<Address IPAddress=\"127.0.0.1\"/></PingSpec></ZorvoToolsRestoreSpec>");
    // ping.exe beside the service, with a script that only hangs, means no ping call returns.
    scratch_.CopyIn(test::WindowsPathOfBuildOutput(ZORVO_PROGRAM_DOUBLE), L"svc\\ping.exe");
    scratch_.WriteFile(L"svc\\ping.script", "hang\n");
    Register();

    const test::child_result_t start = Run(L"start");
    EXPECT_EQ(0u, start.exitCode);
    EXPECT_EQ("", start.output);
    EXPECT_EQ(DWORD{SERVICE_RUNNING}, QueryState(kName));
    EXPECT_THAT(Log(), Contains("tools    | Trying to start service [ZorvoTools]. ok."));

    // Modes are given here as -STOP and below as /uninstall, so these spellings must reach the
    // same modes as the bare names used elsewhere.
    const test::child_result_t stop = Run(L"-STOP");
    EXPECT_EQ(0u, stop.exitCode);
    EXPECT_EQ("", stop.output);
    EXPECT_EQ(DWORD{SERVICE_STOPPED}, QueryState(kName));
    EXPECT_THAT(Log(), Contains("tools    | Trying to stop service [ZorvoTools]. ok."));
}

TEST_F(ServiceModesTest, UninstallDeletesTheServiceThenTheProgramAndItsBatchOnly)
{
    // The folder name holds a %...% pair and a blank. The batch that deletes the program has to
    // cope with both, since cmd could expand or split them.
    CopyProgram(L"a%WINDIR%b c");
    scratch_.WriteFile(L"a%WINDIR%b c\\config.xml", "<ZorvoToolsRestoreSpec/>");
    Register();

    const test::child_result_t result = Run(L"/uninstall");
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_EQ("Service ZorvoTools was successfully uninstalled.", result.output);
    EXPECT_EQ(DWORD{ERROR_SERVICE_DOES_NOT_EXIST}, test::OpenServiceError(kName));
    // The program and selfdestroy.bat disappear only after the child has returned, so the test
    // waits up to 60 s for both. config.xml must survive.
    EXPECT_TRUE(WaitUntilGone({program_, folder_ + L"\\selfdestroy.bat"}, std::chrono::seconds(60)));
    EXPECT_THAT(test::FileNamesIn(folder_), ElementsAre(L"config.xml"));
    EXPECT_THAT(Log(), Contains("tools    | Service [ZorvoTools] was successfully uninstalled."));
}

// Uninstalling without a registered service still exits with 0 and prints nothing. The log records
// error 0x00000424, which is 1060 (ERROR_SERVICE_DOES_NOT_EXIST), followed by a fatal error.
TEST_F(ServiceModesTest, UninstallOfAMissingServiceKeepsTheProgram)
{
    CopyProgram(L"svc");
    const test::child_result_t result = Run(L"uninstall");
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_EQ("", result.output);
    // Gives any deletion that would follow a second to happen before the test checks that the
    // program is still there.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_THAT(test::FileNamesIn(folder_), ElementsAre(L"ZorvoToolsSvc.exe"));
    const std::vector<std::string> log = Log();
    EXPECT_THAT(log, Contains("tools    |   Service is not installed"));
    EXPECT_THAT(log, Contains("tools    | ERR |OpenService failed with error 0x00000424."));
    EXPECT_THAT(log, Contains("tools    | ERR |Fatal error of the Zorvo tools service."));
}

// The installer's own functions, with the log and the records they give
// the manager in sight. They register this test program, which never starts.
class InstallerTest : public ::testing::Test {
protected:
    // These tests call the installer's functions in-process. log_ collects the lines they log, and
    // the service is removed before and after each test.
    InstallerTest() { test::RemoveServiceIfPresent(kName); }
    ~InstallerTest() override { test::RemoveServiceIfPresent(kName); }

    std::vector<std::string> Lines() const { return log_.Lines(); }

    test::LogCapture log_;
};

// Copies what each call to the config2 writer passes, since info points to memory the caller may
// reuse. steps copies the action array that actions.lpsaActions points to.
struct Config2Call {
    DWORD level;
    std::wstring description;
    SERVICE_FAILURE_ACTIONSW actions;
    std::vector<SC_ACTION> steps;
};

TEST_F(InstallerTest, CreationSetsTheDescriptionAndTheFailureActions)
{
    std::vector<Config2Call> calls;
    const toolssvc::config2_writer_t system = toolssvc::SystemConfig2Writer();
    // Records each call, then forwards it to the system writer so the service really receives its
    // settings.
    const toolssvc::config2_writer_t recorder = [&](SC_HANDLE service, DWORD level, LPVOID info) {
        Config2Call call = {level, std::wstring(), {}, {}};
        if (level == SERVICE_CONFIG_DESCRIPTION)
            call.description = static_cast<SERVICE_DESCRIPTIONW*>(info)->lpDescription;
        if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
            call.actions = *static_cast<SERVICE_FAILURE_ACTIONSW*>(info);
            call.steps.assign(call.actions.lpsaActions, call.actions.lpsaActions + call.actions.cActions);
        }
        calls.push_back(call);
        system(service, level, info);
    };
    const toolssvc::SServiceConfig config = toolssvc::GetServiceConfig();
    toolssvc::CreateInstalledService(config, toolssvc::ConnectServiceManager(), L"\"C:\\t\\ZorvoToolsSvc.exe\"",
                                     recorder);

    // There are exactly two calls: the description first, then the failure actions. The actions
    // are three restarts and then none, each after 60000 ms, with a reset period of 1 second and
    // no reboot message or command.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(DWORD{SERVICE_CONFIG_DESCRIPTION}, calls[0].level);
    EXPECT_EQ(L"Zorvo tools service", calls[0].description);
    EXPECT_EQ(DWORD{SERVICE_CONFIG_FAILURE_ACTIONS}, calls[1].level);
    EXPECT_EQ(1u, calls[1].actions.dwResetPeriod);
    EXPECT_EQ(nullptr, calls[1].actions.lpRebootMsg);
    EXPECT_EQ(nullptr, calls[1].actions.lpCommand);
    ASSERT_EQ(4u, calls[1].steps.size());
    const SC_ACTION_TYPE types[] = {SC_ACTION_RESTART, SC_ACTION_RESTART, SC_ACTION_RESTART, SC_ACTION_NONE};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(types[i], calls[1].steps[i].Type) << i;
        EXPECT_EQ(60000u, calls[1].steps[i].Delay) << i;
    }
    EXPECT_THAT(Lines(), ElementsAre("tools    | Creating service 'ZorvoTools'. Command line: "
                                     "'\"C:\\t\\ZorvoToolsSvc.exe\"'"));
    EXPECT_EQ(0u, test::OpenServiceError(kName));
}

// 16, 3 and 1 are SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START and SERVICE_ERROR_NORMAL, the
// same values the install-mode test reads back from the manager.
TEST_F(InstallerTest, TheServiceRecordHoldsTheServiceValues)
{
    const toolssvc::SServiceConfig config = toolssvc::GetServiceConfig();
    EXPECT_EQ(16u, config.serviceType);
    EXPECT_EQ(3u, config.startType);
    EXPECT_EQ(1u, config.errorControl);
    EXPECT_EQ(L"ZorvoTools", config.name);
    EXPECT_EQ(L"Zorvo Tools", config.displayName);
    EXPECT_EQ(L"Zorvo tools service", config.description);
}

TEST_F(InstallerTest, InstallingOverAnInstalledServiceFailsAndSaysSo)
{
    toolssvc::InstallService(toolssvc::GetServiceConfig());
    // Dropping the first install's lines leaves only the second attempt's lines for the comparison
    // below.
    log_.Clear();
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([] { toolssvc::InstallService(toolssvc::GetServiceConfig()); });
    // The exception's parts are matched character for character, so the message texts cannot
    // change without this test changing too.
    EXPECT_THAT(test::PartTexts(e), Contains("Service [ZorvoTools] was already installed."));
    EXPECT_THAT(test::PartTexts(e), Contains("Failed to install  service [ZorvoTools]."));
    EXPECT_THAT(Lines(), ElementsAre("tools    | Installing service [ZorvoTools].",
                                     "tools    |   Trying to open service 'ZorvoTools'.",
                                     "tools    |   Trying to open service 'ZorvoTools'. ok.",
                                     "tools    |   [ZorvoTools] service already installed.",
                                     "tools    | Service [ZorvoTools] was already installed."));
}

TEST_F(InstallerTest, UninstallingAMissingServiceFailsWithTheOpenError)
{
    // The thrown code is OpenService's error, 1060, and the log ends with the uninstall marked
    // Failed.
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([] { toolssvc::UninstallService(kName); });
    EXPECT_EQ(DWORD{ERROR_SERVICE_DOES_NOT_EXIST}, e.GetCode());
    EXPECT_THAT(test::PartTexts(e), Contains("OpenService failed with error 0x00000424."));
    EXPECT_THAT(test::PartTexts(e), Contains("Failed to uninstall  service [ZorvoTools]."));
    EXPECT_THAT(Lines(), ElementsAre("tools    | Uninstalling service [ZorvoTools].",
                                     "tools    |   Trying to open service 'ZorvoTools'.",
                                     "tools    |   Trying to open service 'ZorvoTools'. Failed.",
                                     "tools    |   Service is not installed",
                                     "tools    | ERR |OpenService failed with error 0x00000424.",
                                     "tools    | Uninstalling service [ZorvoTools]. Failed."));
}

TEST_F(InstallerTest, StartingOrStoppingAMissingServiceFails)
{
    // Starting and stopping a missing service both throw; only the start's error code is checked.
    const auto start = test::ThrownBy<exc::win_sys_exc_t>([] { toolssvc::StartInstalledService(kName); });
    EXPECT_EQ(DWORD{ERROR_SERVICE_DOES_NOT_EXIST}, start.GetCode());
    EXPECT_THAT(test::PartTexts(start), Contains("Failed to start service [ZorvoTools]."));
    const auto stop = test::ThrownBy<exc::win_sys_exc_t>([] { toolssvc::StopInstalledService(kName); });
    EXPECT_THAT(test::PartTexts(stop), Contains("Failed to stop service [ZorvoTools]."));
}

}  // namespace
