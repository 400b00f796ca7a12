/*
 * Runs the service's configuration work. OnStart reads the specification, builds a command list
 * that depends on the boot mode, and starts one asynchronous worker that runs the commands in
 * order. The worker and the control steps share a context that holds the stop event. OnStop sets
 * the event and keeps reporting STOP_PENDING until the worker ends, and the worker checks the
 * event after each command and skips the rest. When every command has run, Finish pauses, may
 * start the uninstaller and reports STOPPED itself, and the destructor waits for the worker
 * because it runs on this object.
 */
#include "toolssvc/tools_svc.h"

#include "toolssvc/dsrm_mode.h"
#include "toolssvc/log_text.h"
#include "toolssvc/module_directory.h"
#include "toolssvc/service_stopping.h"
#include "toolssvc/service_values.h"
#include "toolssvc/uninstaller.h"

#include "framework/logging/trace.h"
#include "framework/strings/conversion.h"
#include "framework/win/event.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace toolssvc {
namespace {

// 300000 ms is 300 s: the timeout of the registry command, and of msiexec when the specification
// gives no cmdTimeoutSec.
constexpr std::uint32_t kRunnerTimeoutMs = 300000;
// Finish waits this long, 3 s, for a stop before it uninstalls and reports STOPPED.
constexpr std::uint32_t kFinishPauseMs = 3000;
// Well inside the wait hint of every report.
constexpr std::chrono::milliseconds kStopReportInterval{1000};
constexpr wchar_t kAgentPackage[] = L"WinAzureAgent.msi";

// Seconds to milliseconds without the wrap-around of a 32-bit product: a time
// that does not fit becomes the longest one that does.
std::uint32_t SecondsToMs(std::uint32_t seconds)
{
    // For example, 600 s gives 600000 ms; 4294968 s would give 4294968000, above 0xFFFFFFFF
    // (4294967295), and is cut to 4294967295.
    const unsigned long long ms = static_cast<unsigned long long>(seconds) * 1000ULL;
    return static_cast<std::uint32_t>(std::min<unsigned long long>(ms, 0xFFFFFFFFULL));
}

// A failure is a warning and the run goes on; a command that a stop ended
// has logged what it left behind.
void ExecuteCommand(IZorvoToolsCommand& command)
{
    // Only std::exception types are caught; anything else leaves RunCommands into the worker's
    // future, and WaitForWorker rethrows it.
    try {
        command.Execute();
    } catch (const CServiceStoppingExc&) {
    } catch (const std::exception& e) {
        ToolsLog().Warning(std::string(e.what()));
    }
}

}  // namespace

CToolsSvc::CToolsSvc(const std::wstring& name, const std::wstring& logFolder)
    : CToolsSvc(name, logFolder, CreateCommandFactory())
{
}

CToolsSvc::CToolsSvc(const std::wstring& name, const std::wstring& logFolder,
                     const boost::shared_ptr<ICommandFactory>& commandFactory)
    : CSvcBase(name), commandFactory_(commandFactory), uninstallerStarter_(&StartUninstaller)
{
    win::CreateUnnamedEvent(context_.stopEvent, true);
    context_.logFolder = logFolder;
}

CToolsSvc::~CToolsSvc()
{
    try {
        // get() rethrows what the worker threw; here it is only logged, so it cannot leave the
        // destructor.
        WaitForWorker();
    } catch (const std::exception& e) {
        ToolsLog().Error(e);
    }
}

void CToolsSvc::WaitForWorker()
{
    // valid() is false before the start and after the first get(), so a second call, such as
    // OnStop followed by the destructor, does nothing.
    if (worker_.valid())
        worker_.get();
}

void CToolsSvc::OnStart(DWORD, LPWSTR*)
{
    logging::trace_t trace(ToolsLog(), "Starting " + Utf8(GetName()));
    // These run before any worker exists; if either throws, no worker is started and the base
    // Start reports STOPPED.
    ReadConfig();
    CreateCommands();
    // The worker uses this object; waiting for it in OnStop and in the destructor keeps that
    // pointer alive.
    worker_ = std::async(std::launch::async, [this] { RunCommands(); });
    trace.Done();
}

void CToolsSvc::OnStop()
{
    logging::trace_t trace(ToolsLog(), "Stopping " + Utf8(GetName()));
    win::SignalEvent(context_.stopEvent);
    // The manager gives up on a stop whose check point stands still.
    if (worker_.valid()) {
        // A command that ends 4.5 s after the stop causes four timeouts, and so four reports with
        // rising check points.
        while (worker_.wait_for(kStopReportInterval) != std::future_status::ready)
            ReportStatus(SERVICE_STOP_PENDING, true);
    }
    // A std::exception rethrown here makes the base Stop return to the state it had before the
    // stop.
    WaitForWorker();
    trace.Done();
}

void CToolsSvc::OnPause()
{
    logging::trace_t trace(ToolsLog(), "Pausing " + Utf8(GetName()));
    trace.Done();
}

void CToolsSvc::OnContinue()
{
    logging::trace_t trace(ToolsLog(), "Resuming " + Utf8(GetName()));
    trace.Done();
}

void CToolsSvc::CreateCommands()
{
    ICommandFactory& factory = *commandFactory_;
    std::vector<SListedCommand> commands;
    // In DSRM mode only the adapter command, with flag true, and the ping command are listed.
    if (IsDsrmMode()) {
        ToolsLog().Warning(
            "OS was booted in DSRM mode: commands, except ping, and uninstallAfterWork option from config file "
            "will be ignored.");
        commands.push_back({"network configuration", factory.CreateConfigAdaptersCommand(&context_, true)});
        commands.push_back({"ping hosts", factory.CreatePingCommand(&context_)});
    } else {
        const CZorvoToolsRestoreSpec& spec = context_.spec;
        // cmdTimeoutSec affects only msiexec: 600 gives 600000 ms, and without it the timeout is
        // 300000 ms.
        const std::uint32_t msiexecTimeoutMs = spec.cmdTimeoutSec ? SecondsToMs(*spec.cmdTimeoutSec) : kRunnerTimeoutMs;
        commands.push_back({"default policy update",
                            factory.CreateSetDefaultPolicyCommand(&context_, {L"reg", L"", kRunnerTimeoutMs})});
        commands.push_back({"network configuration", factory.CreateConfigAdaptersCommand(&context_, false)});
        commands.push_back(
            {"Azure Tools installation",
             factory.CreateInstallAzureToolsCommand(kAgentPackage, &context_, {L"msiexec", L"", msiexecTimeoutMs})});
        commands.push_back({"notify servers", factory.CreateNotifyServersCommand(&context_)});
        commands.push_back({"ping hosts", factory.CreatePingCommand(&context_)});
    }
    commands_ = std::move(commands);
}

void CToolsSvc::RunCommands()
{
    logging::trace_t trace(ToolsLog(), "Configuration process execution");
    for (std::size_t index = 0; index < commands_.size(); ++index) {
        ExecuteCommand(*commands_[index].command);
        // The check also follows the last command, so a stop that arrives then returns here
        // without Finish, and the stop step reports STOPPED.
        if (IsStopRequested(context_.stopEvent)) {
            // With five commands and a stop during index 1, commands 2, 3 and 4 are logged as
            // skipped.
            SkipCommandsFrom(index + 1);
            trace.EndSilently();
            ToolsLog().Detail("Configuration process interrupted");
            return;
        }
    }
    ToolsLog().Info("All commands are executed");
    trace.Done();
    // The uninstaller runs only when the specification asks for it and the boot is not DSRM; a
    // missing value counts as false.
    Finish(context_.spec.uninstallAfterWork.value_or(false) && !IsDsrmMode());
}

void CToolsSvc::SkipCommandsFrom(std::size_t first)
{
    for (std::size_t index = first; index < commands_.size(); ++index)
        ToolsLog().Info(SkippingWhileStoppingText(commands_[index].name));
}

void CToolsSvc::Finish(bool uninstall)
{
    try {
        logging::trace_t trace(ToolsLog(), "Finishing service work");
        // A stop leaves the program installed, as after any stop; the stop
        // step reports STOPPED.
        if (PauseUnlessStopped(context_.stopEvent, kFinishPauseMs)) {
            if (uninstall)
                ToolsLog().Info(SkippingWhileStoppingText("service uninstallation"));
            trace.EndSilently();
            ToolsLog().Detail("Finishing service work interrupted");
            return;
        }
        // If the starter throws, the catch below logs the error and the worker reports no STOPPED.
        if (uninstall)
            uninstallerStarter_();
        trace.Done();
        // This report comes from the worker thread; the shared status lock orders it against
        // reports from the control thread.
        ReportStatus(SERVICE_STOPPED, false);
    } catch (const std::exception& e) {
        ToolsLog().Error(e);
    }
}

}  // namespace toolssvc
