/*
 * Runs the SAN policy step and the package install step through a CCommandRunner that each
 * constructor takes. Each reads its part of the restore specification from the shared context and
 * ends its trace silently when that part is absent. Otherwise the program's exit code decides
 * between Done and Fail. The install may first pause for the specification's delay, and that pause
 * ends early on the service's stop event.
 */
#include "toolssvc/commands/system_commands.h"

#include "toolssvc/module_directory.h"
#include "toolssvc/service_stopping.h"
#include "toolssvc/service_values.h"

#include "framework/logging/trace.h"
#include "framework/strings/conversion.h"
#include "framework/format/format.h"

#include <cstdint>

namespace toolssvc {
namespace {

// The policy number and " /f" are appended to this; /f lets reg overwrite the value without
// asking.
const wchar_t kSanPolicyArguments[] =
    L"ADD HKLM\\SYSTEM\\CurrentControlSet\\Services\\partmgr\\Parameters /v SanPolicy /t REG_DWORD /d ";

bool IsBlank(const std::string& line)
{
    // Only space, tab and vertical tab count as blank, so a line made of these, or an empty line,
    // is left out of the collected installer output.
    return line.find_first_not_of(" \t\v") == std::string::npos;
}

// Without the wrap-around of a 32-bit product: 4294968 s would otherwise
// pause 704 ms.
std::uint64_t DelayMs(std::uint32_t seconds)
{
    return static_cast<std::uint64_t>(seconds) * 1000ULL;
}

}  // namespace

CSetDefaultPolicyCommand::CSetDefaultPolicyCommand(CCommandContext& context, CCommandRunner reg)
    : context_(context), reg_(std::move(reg))
{
}

void CSetDefaultPolicyCommand::Execute()
{
    logging::trace_t trace(ToolsLog(), "---->Setting default policy");
    if (!context_.spec.defaultPolicy) {
        ToolsLog().Warning("Skipping default policy update");
        trace.EndSilently();
        return;
    }
    // A policy of 1 gives "... /d 1 /f".
    const std::wstring arguments = kSanPolicyArguments + std::to_wstring(*context_.spec.defaultPolicy) + L" /f";
    // A failed update must not read as done: the exit code decides the trace.
    const std::uint32_t exitCode = reg_.Run(arguments, CCommandRunner::output_callback_t());
    if (exitCode != 0) {
        ToolsLog().Warning(strings::Format("Process exit code: {}", exitCode));
        trace.Fail();
        return;
    }
    trace.Done();
}

CInstallAzureToolsCommand::CInstallAzureToolsCommand(std::wstring packageName, CCommandContext& context,
                                                     CCommandRunner msiexec)
    : packageName_(std::move(packageName)), context_(context), msiexec_(std::move(msiexec))
{
}

void CInstallAzureToolsCommand::Execute()
{
    logging::trace_t trace(ToolsLog(), "---->Installing Azure Tools");
    const CZorvoToolsRestoreSpec& spec = context_.spec;
    if (spec.delayBeforeCmdSec) {
        ToolsLog().Info(
            strings::Format("Delay before installing Azure Tools: %1 sec", std::to_string(*spec.delayBeforeCmdSec)));
        // Returns true when the stop event ended the pause; the install is then skipped rather
        // than failed.
        if (PauseUnlessStopped(context_.stopEvent, DelayMs(*spec.delayBeforeCmdSec))) {
            ToolsLog().Info(SkippingWhileStoppingText("Azure Tools installation"));
            trace.EndSilently();
            return;
        }
    }
    // This check comes after the delay, so the delay is spent even when the install is switched
    // off.
    if (!spec.installAzureTools || !*spec.installAzureTools) {
        ToolsLog().Warning("Skipping Azure Tools installation");
        trace.EndSilently();
        return;
    }
    const std::wstring folder = packageFolder_.empty() ? GetModuleDirectory() : packageFolder_;
    // The package name is appended to the folder without adding a separator.
    const std::wstring packagePath = folder + packageName_;
    const std::wstring logPath = context_.logFolder + packageName_ + L".log";
    // /qn runs without any interface, REBOOT=ReallySuppress keeps the installer from restarting
    // the machine, and /L*v! writes a verbose log that is flushed line by line.
    const std::wstring arguments = L" /i \"" + packagePath + L"\" /qn REBOOT=ReallySuppress /L*v! \"" + logPath + L"\"";
    std::string output;
    // Output is collected only to be shown on failure, with each kept line preceded by a line
    // break.
    const std::uint32_t exitCode = msiexec_.Run(arguments, [&output](const std::string& line) {
        if (!IsBlank(line))
            output += "\n" + line;
    });
    if (exitCode == 0) {
        trace.Done();
        return;
    }
    ToolsLog().Info(strings::WideToUtf8NoThrow(msiexec_.GetCommandText(arguments)));
    ToolsLog().Error(strings::Format("Process exit code: {}, output: {}", exitCode, output));
    trace.Fail();
}

}  // namespace toolssvc
