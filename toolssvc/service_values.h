#pragma once
// Values the whole service shares: its log section, its names and the file
// name of its restore specification.

#include "framework/logging/log_section.h"

namespace toolssvc {

// Every log line of the service goes through this section, "tools".
logging::log_section_t& ToolsLog();

// The name under which the service is registered, controlled and reported.
extern const wchar_t kServiceName[];
extern const wchar_t kServiceDisplayName[];
extern const wchar_t kServiceDescription[];

// Read from the executable's folder at service start.
extern const wchar_t kConfigFileName[];
// The log file's name when the command line names none.
extern const wchar_t kDefaultLogFileName[];

}  // namespace toolssvc
