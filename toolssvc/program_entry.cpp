#include "toolssvc/program_entry.h"

#include "toolssvc/run_mode.h"
#include "toolssvc/service_modes.h"
#include "toolssvc/service_values.h"
#include "toolssvc/tools_svc.h"

#include "framework/exc/rethrow.h"

#include <windows.h>
#include <shellapi.h>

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
    try {
        int count = 0;
        LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        if (!words)
            return args;
        try {
            args.assign(words, words + count);
        } catch (const std::exception&) {
            ::LocalFree(words);
            throw;
        }
        ::LocalFree(words);
        return args;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to parse command line", e);
    }
}

std::wstring StartLogAndCrashHandler(const std::vector<std::wstring>&)
{
    // The one place where start-up wires the process log and the crash
    // handler, neither of which the framework offers yet. Once it does:
    //  - start the process log with kDefaultLogFileName and the arguments (the
    //    path after "-log", else the default log folder) and keep the path of
    //    the file it opened;
    //  - install the crash handler, and when that path has a folder, point the
    //    dump folder there and set the dump base name "QM";
    //  - return that path.
    // Until then log lines stay in the process log's memory and no dump is
    // written; an empty path makes the log folder "\".
    return std::wstring();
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
