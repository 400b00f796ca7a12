#pragma once
// The mode word of the command line and the folder of the log file.

#include <cstdint>
#include <string>
#include <vector>

namespace toolssvc {

enum run_mode_t : std::int32_t {
    kRunAsService = 0,  // no mode word
    kRunDebug = 1,      // "debug": runs as a service too
    kRunStart = 2,
    kRunStop = 3,
    kRunInstall = 4,
    kRunUninstall = 5,
};

// The first argument after the program path that, lower-cased and without any
// "/" or "-", is one of the mode words; kRunAsService when none is.
std::int32_t ParseRunMode(const std::vector<std::wstring>& args);

// The log file's folder with a trailing "\": the path up to its last "\" or
// "/"; a path without either whole; "\" alone for an empty path.
std::wstring LogFolderOf(const std::wstring& logPath);

}  // namespace toolssvc
