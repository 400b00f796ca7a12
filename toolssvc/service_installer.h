#pragma once
// The service's own registration with the service control manager: install,
// uninstall (which ends with the removal of the program file), start and stop
// of the installed service. Everything logs on "tools" and throws on failure.

#include "framework/win/service.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace toolssvc {

struct SServiceConfig {
    std::uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
    std::uint32_t startType = SERVICE_DEMAND_START;
    std::uint32_t errorControl = SERVICE_ERROR_NORMAL;
    std::wstring name;
    std::wstring displayName;
    std::wstring description;
};

// The service's own record: the values above with the service's names.
SServiceConfig GetServiceConfig();

// The failure actions set at install: a reset period of one second, no
// reboot message, no command, three restarts after a minute each, then none.
// The record points into the object, which therefore neither copies nor moves.
class CFailureActions {
public:
    static constexpr std::uint32_t kResetPeriodSec = 1;
    static constexpr std::uint32_t kDelayMs = 60000;

    CFailureActions();
    CFailureActions(const CFailureActions&) = delete;
    CFailureActions& operator=(const CFailureActions&) = delete;

    SERVICE_FAILURE_ACTIONSW& Record() { return record_; }

private:
    std::array<SC_ACTION, 4> actions_;
    SERVICE_FAILURE_ACTIONSW record_;
};

// ChangeServiceConfig2W: the service, the information level and its record.
// Its result is not looked at.
using config2_writer_t = std::function<void(SC_HANDLE, DWORD, LPVOID)>;
config2_writer_t SystemConfig2Writer();

// The local manager with all access, as "localhost".
boost::shared_ptr<win::win_scm_t> ConnectServiceManager();

// The service opened with all access; a service object without handle when it
// is not installed (the thread's last error is then 1060).
boost::shared_ptr<win::win_svc_t> OpenInstalledService(const std::wstring& name,
                                                       const boost::shared_ptr<win::win_scm_t>& scm);

// Creates the service with the record's start type and names, then sets its
// description and failure actions through `writeConfig2`.
void CreateInstalledService(const SServiceConfig& config, const boost::shared_ptr<win::win_scm_t>& scm,
                            const std::wstring& commandLine,
                            const config2_writer_t& writeConfig2 = SystemConfig2Writer());

// Registers the running executable, by its quoted path, as the service;
// fails when a service of that name exists.
void InstallService(const SServiceConfig& config);

// Stops and deletes the service, then leaves the program file to a batch
// file that deletes it once this process has ended.
void UninstallService(const std::wstring& name);

// Starts the installed service and waits up to 30 s until it runs.
void StartInstalledService(const std::wstring& name);
// Stops the installed service and waits up to 30 s until it has stopped.
void StopInstalledService(const std::wstring& name);

}  // namespace toolssvc
