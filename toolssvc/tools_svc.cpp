#include "toolssvc/tools_svc.h"

#include "toolssvc/dsrm_mode.h"
#include "toolssvc/module_directory.h"
#include "toolssvc/service_values.h"
#include "toolssvc/uninstaller.h"

#include "framework/logging/trace.h"
#include "framework/strings/conversion.h"
#include "framework/synch/sleep.h"
#include "framework/win/event.h"

#include <algorithm>
#include <exception>

namespace toolssvc {
namespace {

constexpr std::uint32_t kRunnerTimeoutMs = 300000;
constexpr std::uint32_t kFinishPauseMs = 3000;
constexpr wchar_t kAgentPackage[] = L"WinAzureAgent.msi";

// Seconds to milliseconds without the wrap-around of a 32-bit product: a time
// that does not fit becomes the longest one that does.
std::uint32_t SecondsToMs(std::uint32_t seconds)
{
    const unsigned long long ms = static_cast<unsigned long long>(seconds) * 1000ULL;
    return static_cast<std::uint32_t>(std::min<unsigned long long>(ms, 0xFFFFFFFFULL));
}

std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8NoThrow(text);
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
        WaitForWorker();
    } catch (const std::exception& e) {
        ToolsLog().Error(e);
    }
}

void CToolsSvc::WaitForWorker()
{
    if (worker_.valid())
        worker_.get();
}

void CToolsSvc::OnStart(DWORD, LPWSTR*)
{
    logging::trace_t trace(ToolsLog(), "Starting " + Utf8(GetName()));
    ReadConfig();
    CreateCommands();
    worker_ = std::async(std::launch::async, [this] { RunCommands(); });
    trace.Done();
}

void CToolsSvc::OnStop()
{
    logging::trace_t trace(ToolsLog(), "Stopping " + Utf8(GetName()));
    win::SignalEvent(context_.stopEvent);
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
    std::vector<command_ptr_t> commands;
    if (IsDsrmMode()) {
        ToolsLog().Warning(
            "OS was booted in DSRM mode: commands, except ping, and uninstallAfterWork option from config file "
            "will be ignored.");
        commands.push_back(factory.CreateConfigAdaptersCommand(&context_, true));
        commands.push_back(factory.CreatePingCommand(&context_));
    } else {
        const CZorvoToolsRestoreSpec& spec = context_.spec;
        const std::uint32_t msiexecTimeoutMs = spec.cmdTimeoutSec ? SecondsToMs(*spec.cmdTimeoutSec) : kRunnerTimeoutMs;
        commands.push_back(factory.CreateSetDefaultPolicyCommand(&context_, {L"reg", L"", kRunnerTimeoutMs}));
        commands.push_back(factory.CreateConfigAdaptersCommand(&context_, false));
        commands.push_back(
            factory.CreateInstallAzureToolsCommand(kAgentPackage, &context_, {L"msiexec", L"", msiexecTimeoutMs}));
        commands.push_back(factory.CreateNotifyServersCommand(&context_));
        commands.push_back(factory.CreatePingCommand(&context_));
    }
    commands_ = std::move(commands);
}

void CToolsSvc::RunCommands()
{
    logging::trace_t trace(ToolsLog(), "Configuration process execution");
    for (const command_ptr_t& command : commands_) {
        try {
            command->Execute();
        } catch (const std::exception& e) {
            ToolsLog().Warning(std::string(e.what()));
            continue;
        }
        if (win::WaitForHandle(context_.stopEvent, 0)) {
            trace.EndSilently();
            ToolsLog().Detail("Configuration process interrupted");
            return;
        }
    }
    ToolsLog().Info("All commands are executed");
    trace.Done();
    Finish(context_.spec.uninstallAfterWork.value_or(false) && !IsDsrmMode());
}

void CToolsSvc::Finish(bool uninstall)
{
    try {
        logging::trace_t trace(ToolsLog(), "Finishing service work");
        synch::SleepFor(kFinishPauseMs);
        if (uninstall)
            uninstallerStarter_();
        trace.Done();
        ReportStatus(SERVICE_STOPPED, false);
    } catch (const std::exception& e) {
        ToolsLog().Error(e);
    }
}

}  // namespace toolssvc
