#pragma once
// Start-up of the process log: the log path from the command line ("-log"
// and the path after it) or the default folder, the receiver, and a header
// that describes the process and the machine. The header is kept by the log
// and written again after every rotation, so every log file begins with it.

#include "framework/logging/log_section.h"

#include <windows.h>

#include <string>
#include <vector>

namespace win {
class win_module_t;
}

namespace util {

// The program's command line split as CommandLineToArgvW splits it, appended.
void GetCommandLineArgs(std::vector<std::wstring>& args);

}  // namespace util

namespace logging {

// Starts the log and writes the header. Returns the path of the file the log
// writes to (a numbered variant when the file was held, the default folder
// when the configured one could not be made), or empty text when no log file
// was opened. Never throws.
std::wstring InitProcessLog(const std::wstring& defaultName, const std::vector<std::wstring>& args);
// The start-up's own unnamed section; the first call keeps the default file
// name, later calls ignore theirs.
log_section_t& GetStartupSection(const std::wstring& defaultName);
std::wstring StartProcessLog(log_section_t& section, const std::vector<std::wstring>& args,
                             const win::win_module_t& module);
// The "LogDirectory" folder, else the default log folder, with the default
// file name.
std::string GetDefaultLogPath();

// The header lines of the module and the machine, `firstLine` first when it
// is not empty; a group that fails costs only its own lines.
std::vector<std::string> CollectEnvironmentHeader(const std::string& firstLine, const win::win_module_t& module);
// Stores the header as the log's start lines and writes it in braces.
void WriteEnvironmentHeader(const std::string& firstLine, const win::win_module_t& module);

// "+hhmm" or "-hhmm" for a bias in minutes as GetTimeZoneInformation gives it
// (UTC = local time + bias).
std::string FormatUtcOffset(long biasMinutes);
// The offset of the local time from UTC now, from GetTimeZoneInformation.
std::string GetUtcOffsetText();

}  // namespace logging
