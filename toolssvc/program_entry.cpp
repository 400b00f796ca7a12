#include "toolssvc/program_entry.h"

#include "toolssvc/run_mode.h"
#include "toolssvc/service_modes.h"
#include "toolssvc/service_values.h"
#include "toolssvc/tools_svc.h"

#include "framework/crash/crash_handler.h"
#include "framework/logging/files/log_startup.h"
#include "framework/win/paths.h"

#include <windows.h>

#include <exception>

namespace toolssvc {
namespace {

const wchar_t kDumpBaseName[] = L"QM";

}  // namespace

int RunProgram() noexcept
{
    try {
        const std::vector<std::wstring> args = ReadCommandLineArgs();
        const std::wstring logPath = StartLogAndCrashHandler(args);
        RunInMode(ParseRunMode(args), LogFolderOf(logPath));
    } catch (const std::exception& e) {
        ToolsLog().Error("Fatal error of the Zorvo tools service.", e);
    }
    return 0;
}

std::vector<std::wstring> ReadCommandLineArgs()
{
    std::vector<std::wstring> args;
    util::GetCommandLineArgs(args);
    return args;
}

std::wstring StartLogAndCrashHandler(const std::vector<std::wstring>& args)
{
    // The log file: the path after "-log", else the default name in the
    // default log folder; a file held by another process of the service (the
    // start mode while the service starts) gives a numbered one.
    const std::wstring logPath = logging::InitProcessLog(kDefaultLogFileName, args);
    crash::crash_handler_t& crashHandler = crash::crash_handler_t::Instance();
    crashHandler.Install();
    // Dumps go beside the log file; without one they stay in the handler's
    // own default folder.
    std::wstring folder;
    std::wstring name;
    fs::SplitFolderAndName(logPath, folder, name);
    if (!folder.empty())
        crashHandler.crashFolder = folder;
    crashHandler.dumpBaseName = kDumpBaseName;
    return logPath;
}

void RunInMode(std::int32_t mode, const std::wstring& logFolder)
{
    switch (mode) {
    case kRunStart:
    case kRunStop:
    case kRunInstall:
    case kRunUninstall: RunServiceControlMode(mode); return;
    default: RunService(logFolder); return;
    }
}

void RunService(const std::wstring& logFolder)
{
    CToolsSvc service(kServiceName, logFolder);
    const CScopedServiceInstance instance(service);
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<LPWSTR>(kServiceName), &CSvcBase::ServiceMain},
        {nullptr, nullptr},
    };
    // Fails at once when no service control manager started the process;
    // nothing else is to be done then.
    ::StartServiceCtrlDispatcherW(table);
}

}  // namespace toolssvc
