/*
 * Talks to the local service control manager to install, uninstall, start and stop this service.
 * Each operation connects through ConnectServiceManager, opens or creates the service through
 * win_svc_t, and wraps any failure in an exception that names the service. Install and uninstall
 * first call OpenInstalledService, whose result without a handle (last error 1060) marks an absent
 * service: install treats a handle as a conflict, uninstall treats a missing one as a failure.
 * Uninstall ends by stopping and deleting the service and then scheduling the removal of the
 * executable.
 */
#include "toolssvc/service_installer.h"

#include "toolssvc/log_text.h"
#include "toolssvc/self_delete.h"
#include "toolssvc/service_values.h"

#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/trace.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/system/module_info.h"

#include <boost/make_shared.hpp>

#include <exception>

namespace toolssvc {
namespace {

// Polls handed to win_svc_t::Stop by the stop mode; uninstall passes the larger count below, which
// allows a longer stop before the deletion.
constexpr std::uint32_t kStartStopPolls = 30;
constexpr std::uint32_t kUninstallStopPolls = 600;

// Fills "%1" of the format with the name: "Installing service [%1]." with "X" gives "Installing
// service [X].".
std::string Text(const char* format, const std::string& name)
{
    return strings::FormatPositional(format, name);
}

}  // namespace

SServiceConfig GetServiceConfig()
{
    SServiceConfig config;
    config.name = kServiceName;
    config.displayName = kServiceDisplayName;
    config.description = kServiceDescription;
    return config;
}

CFailureActions::CFailureActions()
    : actions_{{{SC_ACTION_RESTART, kDelayMs},
                {SC_ACTION_RESTART, kDelayMs},
                {SC_ACTION_RESTART, kDelayMs},
                {SC_ACTION_NONE, kDelayMs}}},
      record_{}
{
    record_.dwResetPeriod = kResetPeriodSec;
    record_.lpRebootMsg = nullptr;
    record_.lpCommand = nullptr;
    record_.cActions = static_cast<DWORD>(actions_.size());
    // cActions is taken from the array's size, so it is 4 and stays in step with the array.
    record_.lpsaActions = actions_.data();
}

config2_writer_t SystemConfig2Writer()
{
    // Returns a lambda without captures, so this writer holds no state of its own.
    return [](SC_HANDLE service, DWORD level, LPVOID info) { ::ChangeServiceConfig2W(service, level, info); };
}

boost::shared_ptr<win::win_scm_t> ConnectServiceManager()
{
    // A null handle means failure; GetLastError is read at once, before any other call can change
    // it.
    const SC_HANDLE handle = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!handle)
        throw exc::win_sys_exc_t("Cannot connect to service control manager. Host: '%1'.", "localhost",
                                 ::GetLastError());
    return boost::make_shared<win::win_scm_t>(handle, L"localhost", true);
}

boost::shared_ptr<win::win_svc_t> OpenInstalledService(const std::wstring& name,
                                                       const boost::shared_ptr<win::win_scm_t>& scm)
{
    const std::string nameText = Utf8(name);
    logging::trace_t trace(ToolsLog(), Text("Trying to open service '%1'.", nameText));
    auto service = boost::make_shared<win::win_svc_t>(scm);
    try {
        service->Open(name.c_str(), SERVICE_ALL_ACCESS);
    } catch (const exc::win_sys_exc_t& e) {
        // Only "not installed" is an expected outcome; any other open error, and any other
        // exception below, is thrown again with the service name.
        if (e.GetCode() != ERROR_SERVICE_DOES_NOT_EXIST)
            exc::RethrowWithMessage("Failed to open [%1] service", nameText, e);
        trace.Fail();
        ToolsLog().Info("Service is not installed");
        // The caller reports this error; the log lines must not replace it.
        ::SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        // The object comes back without a handle, which is how callers tell that the service is
        // absent.
        return service;
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to open [%1] service", nameText, e);
    }
    trace.Done();
    return service;
}

void CreateInstalledService(const SServiceConfig& config, const boost::shared_ptr<win::win_scm_t>& scm,
                            const std::wstring& commandLine, const config2_writer_t& writeConfig2)
{
    const std::string nameText = Utf8(config.name);
    try {
        ToolsLog().Info(
            strings::FormatPositional("Creating service '%1'. Command line: '%2'", nameText, Utf8(commandLine)));
        win::win_svc_t service(scm);
        service.Create(config.name.c_str(), config.displayName.c_str(), commandLine.c_str(), config.startType);

        // A copy, because SERVICE_DESCRIPTIONW wants a writable pointer while config is const.
        std::wstring description = config.description;
        SERVICE_DESCRIPTIONW descriptionRecord = {&description[0]};
        writeConfig2(service.GetHandle(), SERVICE_CONFIG_DESCRIPTION, &descriptionRecord);
        CFailureActions failureActions;
        // The record points into failureActions, which is a local and lives until the end of this
        // block, past the call.
        writeConfig2(service.GetHandle(), SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions.Record());
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to install service '%1'", nameText, e);
    }
}

void InstallService(const SServiceConfig& config)
{
    const std::string nameText = Utf8(config.name);
    try {
        logging::trace_t trace(ToolsLog(), Text("Installing service [%1].", nameText));
        const auto scm = ConnectServiceManager();
        const auto service = OpenInstalledService(config.name, scm);
        if (service->GetHandle()) {
            // The last error is taken before the log calls below can overwrite it.
            const DWORD error = ::GetLastError();
            ToolsLog().Info(Text("[%1] service already installed.", nameText));
            trace.DoneWithMessage("Service [%1] was already installed.", nameText);
            throw exc::win_sys_exc_t("Service [%1] was already installed.", nameText, error);
        }
        // The path is quoted so that a folder with spaces still names a single program on the
        // service's command line.
        CreateInstalledService(config, scm, L"\"" + win::GetExecutablePath() + L"\"");
        trace.DoneWithMessage("Service [%1] was successfully installed.", nameText);
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to install  service [%1].", nameText, e);
    }
}

void UninstallService(const std::wstring& name)
{
    const std::string nameText = Utf8(name);
    try {
        logging::trace_t trace(ToolsLog(), Text("Uninstalling service [%1].", nameText));
        const auto scm = ConnectServiceManager();
        const auto service = OpenInstalledService(name, scm);
        if (!service->GetHandle()) {
            // Holds the 1060 set by OpenInstalledService, saved before the log line can change it.
            const DWORD error = ::GetLastError();
            const std::string text =
                Text("OpenService failed with error %1.", strings::ToHexString(static_cast<unsigned long>(error)));
            ToolsLog().Error(text);
            throw exc::win_sys_exc_t(text, error);
        }
        // Stops the service before deleting it, allowing up to kUninstallStopPolls polls.
        service->Stop(kUninstallStopPolls);
        if (!::DeleteService(service->GetHandle())) {
            const DWORD error = ::GetLastError();
            throw exc::win_sys_exc_t("Failed to delete service '%1'. %2", nameText, Utf8(scm->GetHostSuffix()), error);
        }
        // Runs only after DeleteService has succeeded, so a failed uninstall keeps the program
        // file.
        SelfDelete();
        trace.DoneWithMessage("Service [%1] was successfully uninstalled.", nameText);
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to uninstall  service [%1].", nameText, e);
    }
}

void StartInstalledService(const std::wstring& name)
{
    const std::string nameText = Utf8(name);
    try {
        logging::trace_t trace(ToolsLog(), Text("Trying to start service [%1].", nameText));
        win::win_svc_t service(ConnectServiceManager());
        // Opens with GENERIC_ALL, and a missing service throws here rather than coming back as an
        // empty object as it does in OpenInstalledService.
        service.Open(name.c_str(), GENERIC_ALL);
        service.Start();
        trace.Done();
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to start service [%1].", nameText, e);
    }
}

void StopInstalledService(const std::wstring& name)
{
    const std::string nameText = Utf8(name);
    try {
        logging::trace_t trace(ToolsLog(), Text("Trying to stop service [%1].", nameText));
        win::win_svc_t service(ConnectServiceManager());
        service.Open(name.c_str(), GENERIC_ALL);
        service.Stop(kStartStopPolls);
        trace.Done();
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to stop service [%1].", nameText, e);
    }
}

}  // namespace toolssvc
