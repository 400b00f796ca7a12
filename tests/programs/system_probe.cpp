// Prints what the framework reports about its own process and system, one
// "name=value" line each, for tests that need a fresh process:
//   system_probe path
//   system_probe os [--probe] [--override <major> <build>]
// --probe: RtlGetVersion fails and leaves a stale last error behind, as on
//          systems where the numbers must be probed.
// --override: writes the debug version override to HKLM first.
// Log lines written meanwhile follow as "log=" lines. Exit code 1 and an
// "error=" line on failure.

#include "framework/strings/conversion.h"
#include "framework/system/module_info.h"
#include "framework/system/os_version.h"
#include "support/log_capture.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void Print(const std::string& name, const std::string& value)
{
    std::printf("%s=%s\n", name.c_str(), value.c_str());
}

LONG WINAPI FailingRtlGetVersion(OSVERSIONINFOEXW*)
{
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<LONG>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
}

void WriteOverride(DWORD major, DWORD build)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zorvo", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create HKLM\\SOFTWARE\\Zorvo");
    ::RegSetValueExW(key, L"DebugWindowsVersion_Major", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&major),
                     sizeof(major));
    ::RegSetValueExW(key, L"DebugWindowsVersion_Build", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&build),
                     sizeof(build));
    ::RegCloseKey(key);
}

void ReportPath()
{
    const win::win_module_t module = win::GetProcessModule();
    Print("executable", strings::WideToUtf8(win::GetExecutablePath()));
    Print("module", strings::WideToUtf8(module.GetPath()));
    Print("handle-matches", module.GetHandle() == ::GetModuleHandleW(nullptr) ? "1" : "0");
}

void ReportOs()
{
    namespace os = win::os;
    Print("version", std::to_string(os::GetMajorVersion()) + "." + std::to_string(os::GetMinorVersion()) + "." +
                         std::to_string(os::GetBuildNumber()));
    Print("service-pack", std::to_string(os::GetServicePackMajor()) + "." + std::to_string(os::GetServicePackMinor()));
    Print("workstation", os::IsWorkstation() ? "1" : "0");
    Print("64-bit", os::Is64BitSystem() ? "1" : "0");
    Print("text", os::GetOsVersionText());
    Print("code", std::to_string(os::GetOsCode()));
    Print("family", std::to_string(os::GetOsFamilyCode()));
}

int Run(const std::vector<std::wstring>& args)
{
    if (args.size() == 2 && args[1] == L"path") {
        ReportPath();
        return 0;
    }
    if (args.size() < 2 || args[1] != L"os")
        throw std::runtime_error("unknown command");
    bool probe = false;
    for (std::size_t index = 2; index < args.size(); ++index) {
        if (args[index] == L"--probe") {
            probe = true;
        } else if (args[index] == L"--override" && index + 2 < args.size()) {
            WriteOverride(std::stoul(args[index + 1]), std::stoul(args[index + 2]));
            index += 2;
        } else {
            throw std::runtime_error("unknown option");
        }
    }
    test::LogCapture log;
    if (probe) {
        const win::os::scoped_rtl_get_version_t failing(&FailingRtlGetVersion);
        ReportOs();
    } else {
        ReportOs();
    }
    for (const std::string& line : log.Lines())
        Print("log", line);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        return Run(std::vector<std::wstring>(argv, argv + argc));
    } catch (const std::exception& e) {
        Print("error", e.what());
        return 1;
    }
}
