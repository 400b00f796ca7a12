/*
 * Builds the lines written at the top of a log: module paths and version, UTC time and offset, OS
 * version, processors, installed memory and the process id. Each group runs through RunGroup, so a
 * failing group logs its error and the others still contribute. WriteEnvironmentHeader hands the
 * collected lines to the log singleton as its start lines. FormatUtcOffset and GetUtcOffsetText
 * turn the Windows time-zone bias into a signed hours-and-minutes text.
 */
#include "framework/exc/exc_base.h"
#include "framework/format/format.h"
#include "framework/logging/files/log_startup.h"
#include "framework/logging/log.h"
#include "framework/strings/conversion.h"
#include "framework/system/module_info.h"
#include "framework/system/os_version.h"
#include "framework/win/module.h"
#include "framework/win/unique_resource.h"

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <functional>

namespace logging {
namespace {

using lines_t = std::vector<std::string>;

void AddModuleLines(lines_t& lines, const win::win_module_t& module)
{
    // The module's own path is shown only when it differs from the executable, as for a library
    // loaded into another process.
    if (module.GetHandle() != ::GetModuleHandleW(nullptr))
        lines.push_back(strings::Format("Path to this module: %1", strings::WideToUtf8(module.GetPath())));
    lines.push_back(
        strings::Format("Path to the executable module: %1", strings::WideToUtf8(win::GetExecutablePath())));
    // Reports the bitness this code was built for, taken from the pointer size, not the bitness of
    // the OS.
    lines.push_back(strings::Format("Module architecture: %1", sizeof(void*) == 8 ? "64-bit" : "32-bit"));
    const VS_FIXEDFILEINFO version = win::GetModuleFileVersion(module.GetPath());
    lines.push_back(
        strings::Format("Module version: %1",
                        strings::WideToUtf8(win::FormatFileVersion(version.dwFileVersionMS, version.dwFileVersionLS))));
    lines.push_back(strings::Format("Build edition: %1", "standard"));
    const std::wstring comments = win::GetModuleComments(module.GetPath());
    if (!comments.empty())
        lines.push_back(strings::Format("Comments: %1", strings::WideToUtf8(comments)));
}

void AddTimeLine(lines_t& lines)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
    // gmtime_s returns zero on success; any error code stops this group before a line is added.
    if (::gmtime_s(&utc, &now) != 0)
        throw exc::runtime_exc_t("Failed to convert DateTime to calendar time. Time: {}", std::to_string(now));
    const char format[] = "%H:%M:%S";
    char text[32];
    // strftime returns zero when the text does not fit the buffer.
    if (std::strftime(text, sizeof text, format, &utc) == 0)
        throw exc::runtime_exc_t("Can't convert DateTime to string with format [%1].", format);
    lines.push_back(strings::Format("UTC Time: %1. UTC offset: %2.", text, GetUtcOffsetText()));
}

void AddOsLine(lines_t& lines)
{
    lines.push_back(strings::Format("OS version: %1", win::os::GetOsVersionText()));
}

void AddProcessorLines(lines_t& lines)
{
    SYSTEM_INFO info = {};
    ::GetSystemInfo(&info);
    lines.push_back(strings::Format("Processors num: %1", static_cast<unsigned long>(info.dwNumberOfProcessors)));
    lines.push_back(
        strings::Format("Active processors mask: %1", static_cast<unsigned long long>(info.dwActiveProcessorMask)));
    // Each processor index has its own registry key; an index whose key cannot be opened is
    // skipped without a line.
    for (DWORD i = 0; i < info.dwNumberOfProcessors; ++i) {
        const std::string path = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_string(i);
        HKEY opened = nullptr;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
            continue;
        const win::hkey_t key(opened);
        char name[256] = {};
        // One byte is held back so the name stays terminated; strnlen below then stops at the
        // first zero.
        DWORD type = 0, size = sizeof name - 1;
        const LONG status =
            ::RegQueryValueExA(key.Get(), "ProcessorNameString", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
        if (status == ERROR_SUCCESS && type == REG_SZ)
            lines.push_back(strings::Format("Processor %1: %2", static_cast<unsigned long>(i),
                                            std::string(name, ::strnlen(name, sizeof name))));
    }
}

void AddMemoryLine(lines_t& lines)
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        throw exc::runtime_exc_t("Failed to read the memory status.");
    // Bytes become megabytes by whole division: 17179869184 bytes show as 16384.
    lines.push_back(
        strings::Format("Installed memory, MB: %1", static_cast<unsigned long long>(status.ullTotalPhys / 1048576)));
}

// A failing group writes its error and keeps the lines it had added.
void RunGroup(lines_t& lines, const std::function<void(lines_t&)>& group)
{
    try {
        group(lines);
    } catch (const std::exception& e) {
        LogError(e);
    }
}

}  // namespace

std::string FormatUtcOffset(long biasMinutes)
{
    // Bias is the number of minutes added to local time to reach UTC, so the shown offset is its
    // negation: a bias of -60 gives "+0100", and 330 gives "-0530".
    const long offset = -biasMinutes;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02ld%02ld", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

std::string GetUtcOffsetText()
{
    TIME_ZONE_INFORMATION zone = {};
    const DWORD which = ::GetTimeZoneInformation(&zone);
    if (which == TIME_ZONE_ID_INVALID)
        throw exc::runtime_exc_t("Failed to convert DateTime to local time. Time: {}, error code: {}",
                                 std::to_string(std::time(nullptr)), std::to_string(::GetLastError()));
    long bias = zone.Bias;
    // During daylight time the daylight bias is added, otherwise the standard one; an unknown zone
    // state uses Bias alone. Bias -60 with DaylightBias -60 yields -120, shown as "+0200".
    if (which == TIME_ZONE_ID_DAYLIGHT)
        bias += zone.DaylightBias;
    else if (which == TIME_ZONE_ID_STANDARD)
        bias += zone.StandardBias;
    return FormatUtcOffset(bias);
}

std::vector<std::string> CollectEnvironmentHeader(const std::string& firstLine, const win::win_module_t& module)
{
    lines_t lines;
    if (!firstLine.empty())
        lines.push_back(firstLine);
    RunGroup(lines, [&](lines_t& out) { AddModuleLines(out, module); });
    RunGroup(lines, AddTimeLine);
    RunGroup(lines, AddOsLine);
    RunGroup(lines, AddProcessorLines);
    RunGroup(lines, AddMemoryLine);
    // The PID line is added apart from the groups; a formatting failure there drops only that
    // line.
    try {
        lines.push_back(strings::Format("PID: %1", static_cast<unsigned long>(::GetCurrentProcessId())));
    } catch (const std::exception&) {
    }
    return lines;
}

void WriteEnvironmentHeader(const std::string& firstLine, const win::win_module_t& module)
{
    // Any failure while collecting or storing the lines is logged and never reaches the caller.
    try {
        log_t::Instance()->SetStartLines(CollectEnvironmentHeader(firstLine, module));
    } catch (const std::exception& e) {
        LogError(e);
    }
}

}  // namespace logging
