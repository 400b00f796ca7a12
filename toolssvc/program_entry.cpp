#include "toolssvc/program_entry.h"

#include "toolssvc/run_mode.h"
#include "toolssvc/service_modes.h"
#include "toolssvc/service_values.h"
#include "toolssvc/tools_svc.h"

#include "framework/logging/log_startup.h"

#include <windows.h>

#include <exception>

namespace toolssvc {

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
    // service itself, while its uninstaller runs) gives a numbered one.
    // The crash handler is installed here, with its dumps beside the log
    // file, once the framework carries one.
    return logging::InitProcessLog(kDefaultLogFileName, args);
}

void RunInMode(std::int32_t mode, const std::wstring& logFolder)
{
    switch (mode) {
    case kRunStart:
    case kRunStop:
    case kRunInstall:
    case kRunUninstall:
        RunServiceControlMode(mode);
        return;
    default:
        RunService(logFolder);
        return;
    }
}

void RunService(const std::wstring& logFolder)
{
    CToolsSvc service(kServiceName, logFolder);
    g_serviceInstance = &service;
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<LPWSTR>(kServiceName), &CSvcBase::ServiceMain},
        {nullptr, nullptr},
    };
    // Fails at once when no service control manager started the process;
    // nothing else is to be done then.
    ::StartServiceCtrlDispatcherW(table);
}

}  // namespace toolssvc
