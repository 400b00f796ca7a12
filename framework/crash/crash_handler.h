#pragma once
// The crash handler: turns an exception that nothing catches into a crash
// dump beside the process log, logs what it did, runs the registered crash
// handlers and lets the process end.
//
// A program installs it once, right after its log runs, then sets the crash
// folder and the dump base name:
//
//   crash::crash_handler_t& handler = crash::crash_handler_t::Instance();
//   handler.Install();
//   handler.crashFolder = logFolder;
//   handler.dumpBaseName = L"QM";
//
// or InstallForLogFile(logPath) for the same in one call.

#include "framework/crash/deinit_seq.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace crash {

// Raised for a C++ exception that nothing catches: the run-time would
// otherwise end the process without ever calling the crash filter.
constexpr DWORD kUncaughtCppException = 0xE0474343;

class crash_handler_t {
public:
    // The process-wide instance, built on first use.
    static crash_handler_t& Instance();

    // Makes the crash filter the process's unhandled-exception filter, routes
    // uncaught C++ exceptions to it and sets the crash folder to the
    // executable's folder. Never throws; a second call changes nothing.
    void Install() noexcept;

    // Install, then the crash folder from the folder of the log file (a path
    // in the ANSI code page; a path without a folder keeps the default) and
    // the dump base name "QM".
    void InstallForLogFile(const std::string& logPath) noexcept;

    // The filter given to Windows. A stack overflow is handled on a fresh
    // fiber, since the crashed stack has no room left.
    static LONG WINAPI TopLevelFilter(EXCEPTION_POINTERS* pointers);

    // Dump, crash handlers, then the previous filter's answer, or
    // EXCEPTION_EXECUTE_HANDLER without one. Never throws.
    LONG HandleException(EXCEPTION_POINTERS* pointers) noexcept;

    const boost::shared_ptr<deinit_seq_t>& HandlerSequence() const { return handlers_; }

    // Folder for the dumps; the executable's folder from Install on.
    std::wstring crashFolder;
    // First part of every dump file name.
    std::wstring dumpBaseName;

private:
    crash_handler_t();

    void InitCrashFolder();
    void GenerateDump(EXCEPTION_POINTERS* pointers) noexcept;
    void RunCrashHandlers() noexcept;

    boost::shared_ptr<deinit_seq_t> handlers_;
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter_;
};

}  // namespace crash
