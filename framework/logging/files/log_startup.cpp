/*
 * Splits the command line and starts the process log. InitProcessLog records the default file name
 * through GetStartupSection and describes the module that contains this code. StartProcessLog then
 * picks the path given after "-log" or the default one, opens the log, writes a rule and the
 * environment header, and returns the file actually opened. A failure anywhere yields empty text.
 */
#include "framework/logging/files/log_startup.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/logging/files/log_files.h"
#include "framework/logging/files/log_init.h"
#include "framework/logging/log.h"
#include "framework/strings/conversion.h"
#include "framework/system/module_info.h"
#include "framework/win/module.h"
#include "framework/win/paths.h"
#include "framework/win/unique_resource.h"

#include <shellapi.h>

#include <boost/optional.hpp>

namespace util {

void GetCommandLineArgs(std::vector<std::wstring>& args)
{
    try {
        int count = 0;
        const win::local_memory_t<wchar_t*> list(::CommandLineToArgvW(::GetCommandLineW(), &count));
        // When splitting fails, nothing is appended.
        if (!list)
            return;
        for (int i = 0; i < count; ++i)
            args.emplace_back(list.Get()[i]);
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to parse command line", e);
    }
}

}  // namespace util

namespace logging {
namespace {

// Set once by the first GetStartupSection; GetDefaultLogPath reads it, so that call has to come
// first, as it does in InitProcessLog.
std::wstring& DefaultName()
{
    static std::wstring name;
    return name;
}

// The module this code is linked into: the executable, or a DLL built on the
// framework.
win::win_module_t DescribeCurrentModule()
{
    HMODULE module = nullptr;
    // The address of this very function names the module that holds it; the reference count is
    // left unchanged, so the deleter at the return is a no-op.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&DescribeCurrentModule), &module))
        return win::GetProcessModule();
    return win::win_module_t([](HMODULE) {}, module, win::GetModulePath(module, "Failed to get the module path."));
}

// The argument after the first one equal to `name` without regard to case.
boost::optional<std::size_t> FindOption(const std::vector<std::wstring>& args, const wchar_t* name)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Lengths of -1 mean null-terminated strings; TRUE ignores case.
        if (::CompareStringOrdinal(args[i].c_str(), -1, name, -1, TRUE) == CSTR_EQUAL)
            return i;
    }
    return boost::none;
}

std::wstring OpenedLogPath()
{
    const auto receiver = log_t::Instance()->GetReceiver();
    // A standard-output receiver has an empty path and so yields empty text.
    if (!receiver || receiver->GetPath().empty())
        return std::wstring();
    return strings::Utf8ToWide(receiver->GetPath());
}

}  // namespace

std::wstring InitProcessLog(const std::wstring& defaultName, const std::vector<std::wstring>& args)
{
    try {
        log_section_t& section = GetStartupSection(defaultName);
        const win::win_module_t module = DescribeCurrentModule();
        return StartProcessLog(section, args, module);
    } catch (const std::exception&) {
        return std::wstring();
    }
}

log_section_t& GetStartupSection(const std::wstring& defaultName)
{
    // The lambda runs only on the first call, so only the first defaultName is kept.
    static log_section_t* const section = [&] {
        DefaultName() = defaultName;
        return new log_section_t();
    }();
    return *section;
}

std::wstring StartProcessLog(log_section_t& section, const std::vector<std::wstring>& args,
                             const win::win_module_t& module)
{
    try {
        std::string path;
        const boost::optional<std::size_t> logOption = FindOption(args, L"-log");
        // For {"svc.exe", "-log", "C:\x.log"} the option is at 1 and 2 < 3, so the path is
        // "C:\x.log"; a trailing "-log" with nothing after it falls back to the default path.
        if (logOption && *logOption + 1 < args.size())
            path = strings::WideToUtf8(args[*logOption + 1]);
        else
            path = GetDefaultLogPath();
        // Accepted for compatibility; it changes nothing.
        (void)FindOption(args, L"-verbose");
        InitLog(path);
        section.Info("");
        section.Info(std::string(77, '='));
        // An empty first line makes the header begin with the module lines.
        WriteEnvironmentHeader(std::string(), module);
        return OpenedLogPath();
    } catch (const std::exception&) {
        return std::wstring();
    }
}

std::string GetDefaultLogPath()
{
    std::string folder;
    if (!TryGetLogDirectory(folder))
        folder = GetDefaultLogFolder();
    // The "LogDirectory" folder, or the default one, joined with the default name using a
    // backslash.
    return fs::JoinPath(folder, strings::WideToUtf8(DefaultName()), "\\");
}

}  // namespace logging
