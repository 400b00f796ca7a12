// ZorvoToolsSvc.exe run by Wine's service control manager: the dispatcher,
// the service main function and the status reports of the real program.

#include "scm_test_support.h"
#include "toolssvc_test_support.h"

#include "support/child_process.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using test::BuiltService;
using test::ServiceHandle;

const wchar_t* const kName = test::kToolsServiceName;

// A copy of the program in a scratch folder, registered as the service while
// the object lives and deleted afterwards.
class InstalledCopy {
public:
    InstalledCopy() : manager_(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS))
    {
        if (!manager_.Get())
            throw std::runtime_error("cannot open the service control manager");
        RemoveLeftover();
        const std::wstring program = folder_.Path() + L"ZorvoToolsSvc.exe";
        if (!::CopyFileW(BuiltService().c_str(), program.c_str(), FALSE))
            throw std::runtime_error("cannot copy the service program");
        // The service's log goes to the scratch folder, not the machine's log folder.
        const std::wstring commandLine = L"\"" + program + L"\" -log \"" + LogPath() + L"\"";
        service_ = ::CreateServiceW(manager_.Get(), kName, L"Zorvo Tools", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!service_)
            throw std::runtime_error("cannot create the service: " + std::to_string(::GetLastError()));
    }

    ~InstalledCopy()
    {
        WaitUntilStopped(60000);
        ::DeleteService(service_);
        ::CloseServiceHandle(service_);
        // The program may still be ending; its folder goes once it has.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (::DeleteFileW((folder_.Path() + L"ZorvoToolsSvc.exe").c_str()))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    const test::ScratchFolder& Folder() const { return folder_; }
    std::wstring ProgramPath() const { return folder_.Path() + L"ZorvoToolsSvc.exe"; }
    std::wstring LogPath() const { return folder_.Path() + L"svc.log"; }
    std::string Log() const { return test::FileExists(LogPath()) ? test::ReadFileBytes(LogPath()) : std::string(); }

    bool Start() { return ::StartServiceW(service_, 0, nullptr) != FALSE; }
    bool Stop()
    {
        SERVICE_STATUS status = {};
        return ::ControlService(service_, SERVICE_CONTROL_STOP, &status) != FALSE;
    }

    // The states seen while polling, each once in the order seen, up to
    // STOPPED; the last record is kept.
    std::vector<DWORD> WaitUntilStopped(unsigned timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            SERVICE_STATUS status = {};
            if (!::QueryServiceStatus(service_, &status))
                break;
            last_ = status;
            if (states_.empty() || states_.back() != status.dwCurrentState)
                states_.push_back(status.dwCurrentState);
            if (status.dwCurrentState == SERVICE_STOPPED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return states_;
    }

    const SERVICE_STATUS& Last() const { return last_; }

private:
    void RemoveLeftover()
    {
        ServiceHandle old(::OpenServiceW(manager_.Get(), kName, SERVICE_ALL_ACCESS));
        if (!old.Get())
            return;
        SERVICE_STATUS status;
        ::ControlService(old.Get(), SERVICE_CONTROL_STOP, &status);
        ::DeleteService(old.Get());
    }

    ServiceHandle manager_;
    test::ScratchFolder folder_;
    SC_HANDLE service_ = nullptr;
    std::vector<DWORD> states_;
    SERVICE_STATUS last_ = {};
};

TEST(ServiceUnderScm, WithoutConfigTheStartFailsAndTheServiceStops)
{
    InstalledCopy service;
    ASSERT_TRUE(service.Start()) << ::GetLastError();
    const std::vector<DWORD> states = service.WaitUntilStopped(60000);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(DWORD{SERVICE_STOPPED}, states.back());
    EXPECT_THAT(states, ::testing::Not(Contains(DWORD{SERVICE_RUNNING})));
    EXPECT_EQ(0u, service.Last().dwWin32ExitCode);
    const std::string log = service.Log();
    EXPECT_THAT(log, HasSubstr("Reading \"config.xml\" file Failed.")) << log;
    EXPECT_THAT(log, HasSubstr("Starting ZorvoTools Failed."));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("All commands are executed")));
}

TEST(ServiceUnderScm, WithARootOnlyConfigItRunsItsCommandsAndStops)
{
    InstalledCopy service;
    service.Folder().WriteFile(L"config.xml", "<ZorvoToolsRestoreSpec/>");
    ASSERT_TRUE(service.Start()) << ::GetLastError();
    const std::vector<DWORD> states = service.WaitUntilStopped(60000);
    EXPECT_THAT(states, Contains(DWORD{SERVICE_RUNNING}));
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(DWORD{SERVICE_STOPPED}, states.back());
    EXPECT_EQ(0u, service.Last().dwWin32ExitCode);
    const std::string log = service.Log();
    EXPECT_THAT(log, HasSubstr("All commands are executed")) << log;
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Failed.")));
}

// How long the program doubles may take to show up under a loaded machine.
const unsigned kReadyWaitMs = 30000;

// True once the file holds the text, polled for at most the time.
bool WaitForText(const std::wstring& path, const std::string& text, unsigned timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (test::FileExists(path) && test::ReadFileBytes(path).find(text) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The pid that a "left running" line of the log names; 0 when none does.
DWORD PidLeftRunning(const std::string& log)
{
    const std::string mark = " is left running with pid ";
    const std::size_t at = log.find(mark);
    return at == std::string::npos ? 0 : std::stoul(log.substr(at + mark.size()));
}

// Ends a program double the service left running; true when it still ran.
bool EndRunningProcess(DWORD pid)
{
    const HANDLE process = pid ? ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid) : nullptr;
    if (!process)
        return false;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::TerminateProcess(process, 9);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
    return running;
}

// A stop that comes while the agent install is under way: the service is
// STOPPED within 30 s, the commands not yet run are skipped, and the program
// stays installed although config.xml asks for its removal.
class StopDuringWorkTest : public ::testing::Test {
protected:
    struct Case {
        // The InstallAzureTools element of config.xml.
        std::string installElement;
        // What shows that the work is under way: a text in a file of the
        // program's folder.
        std::wstring readyFile;
        std::string readyText;
        // The stop: the program's own stop mode, or the manager's control.
        bool throughStopMode;
        bool leavesInstallerRunning;
        std::vector<std::string> logTexts;
    };

    void RunAndStop(const Case& c)
    {
        service_.Folder().WriteFile(
            L"config.xml", "<ZorvoToolsRestoreSpec uninstallAfterWork=\"true\">" + c.installElement +
                               "<PingSpec IntervalSec=\"1\" RetryCount=\"600\"><Address IPAddress=\"127.0.0.1\"/>"
                               "</PingSpec></ZorvoToolsRestoreSpec>");
        // The installer double waits ten minutes unless ended.
        ASSERT_TRUE(::CopyFileW(test::WindowsPathOfBuildOutput(ZORVO_PROGRAM_DOUBLE).c_str(),
                                (service_.Folder().Path() + L"msiexec.exe").c_str(), FALSE));
        service_.Folder().WriteFile(L"msiexec.script", "sleep 600000\n");

        ASSERT_TRUE(service_.Start()) << ::GetLastError();
        ASSERT_TRUE(WaitForText(service_.Folder().Path() + c.readyFile, c.readyText, kReadyWaitMs)) << service_.Log();
        std::this_thread::sleep_for(std::chrono::seconds(3));

        const auto stopping = std::chrono::steady_clock::now();
        if (c.throughStopMode) {
            const std::wstring stopLog = service_.Folder().Path() + L"stop.log";
            const test::child_result_t stop =
                test::RunChild(service_.ProgramPath(), L"stop -log \"" + stopLog + L"\"", 60000);
            EXPECT_EQ(0u, stop.exitCode);
            EXPECT_THAT(test::ReadFileBytes(stopLog), HasSubstr("Trying to stop service [ZorvoTools]. ok."));
        } else {
            EXPECT_TRUE(service_.Stop()) << ::GetLastError();
        }
        const std::vector<DWORD> states = service_.WaitUntilStopped(30000);
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(30));
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(DWORD{SERVICE_STOPPED}, states.back());

        const std::string log = service_.Log();
        EXPECT_EQ(c.leavesInstallerRunning, EndRunningProcess(PidLeftRunning(log)));
        for (const std::string& text : c.logTexts)
            EXPECT_THAT(log, HasSubstr(text)) << log;
        EXPECT_THAT(log, HasSubstr("Skipping notify servers: the service is stopping"));
        EXPECT_THAT(log, HasSubstr("Skipping ping hosts: the service is stopping"));
        EXPECT_THAT(log, HasSubstr("Configuration process interrupted"));
        EXPECT_THAT(log, ::testing::Not(HasSubstr("Finishing service work")));
        EXPECT_EQ(0u, test::OpenServiceError(kName));
        EXPECT_TRUE(test::FileExists(service_.ProgramPath()));
    }

    InstalledCopy service_;
};

TEST_F(StopDuringWorkTest, AnInstallerThatRunsIsLeftRunningAndNamed)
{
    RunAndStop({"<InstallAzureTools cmdTimeoutSec=\"600\"/>",
                L"calls.log",
                "msiexec ",
                false,
                true,
                {"WARN|\"msiexec  /i \"", "\" is left running with pid ", "---->Installing Azure Tools Failed."}});
}

TEST_F(StopDuringWorkTest, ThePauseBeforeTheInstallEndsAndTheInstallIsSkipped)
{
    RunAndStop({"<InstallAzureTools delayBeforeCmdSec=\"600\"/>",
                L"svc.log",
                "Delay before installing Azure Tools: 600 sec",
                true,
                false,
                {"Skipping Azure Tools installation: the service is stopping"}});
    EXPECT_FALSE(test::FileExists(service_.Folder().Path() + L"calls.log"));
}

}  // namespace
