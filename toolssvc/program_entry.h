#pragma once
// The program's entry: start-up of the log, then the mode of the command line.

#include <cstdint>
#include <string>
#include <vector>

namespace toolssvc {

// wmain's whole work. Every std::exception is logged as a fatal error; the
// result is always 0.
int RunProgram() noexcept;

// The words of the process command line as the system splits them, the
// program path first; empty when the system cannot split it.
std::vector<std::wstring> ReadCommandLineArgs();

// Starts the process log and the crash handler, whose dumps go beside the
// log file; returns the log file's path, or empty text when no log file was
// opened.
std::wstring StartLogAndCrashHandler(const std::vector<std::wstring>& args);

// Acts on a parsed run mode: the service control modes return when done, the
// others run the service under the dispatcher until it ends.
void RunInMode(std::int32_t mode, const std::wstring& logFolder);

// Hands the process to the service dispatcher with a new service object.
void RunService(const std::wstring& logFolder);

}  // namespace toolssvc
