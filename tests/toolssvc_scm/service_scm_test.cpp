// ZorvoToolsSvc.exe run by Wine's service control manager: the dispatcher,
// the service main function and the status reports of the real program.

#include "scm_test_support.h"
#include "toolssvc_test_support.h"

#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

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
    std::wstring LogPath() const { return folder_.Path() + L"svc.log"; }
    std::string Log() const { return test::FileExists(LogPath()) ? test::ReadFileBytes(LogPath()) : std::string(); }

    bool Start() { return ::StartServiceW(service_, 0, nullptr) != FALSE; }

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

}  // namespace
