#pragma once
// The legacy exception report: a UTF-16LE text file with a header naming the
// exception and the process, and the loaded modules with their file versions
// and symbol status. Reports are appended, never truncated, under a named
// mutex derived from the report path, so processes that share a report file
// write one report at a time.
//
// It is set up by a static initialiser before the program entry and then only
// waits for a crash: everything it needs later is allocated up front, and
// nothing here throws, logs or frees its state at exit (a crash during exit
// must still find it).

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace crash {
namespace win32 {

struct legacy_report_state_t {
    // Null when DbgHelp.dll did not load; then no report is written.
    HMODULE dbgHelp;
    // True: modules come from EnumerateLoadedModules64 with deferred symbol
    // loads; false: SymInitialize invades the process and
    // SymEnumerateModules64 lists them.
    bool enumerateLoadedModules;
    // The report lock then lives in the "Global\" namespace.
    bool terminalServer;
    // ANSI code page texts, allocated once and never freed.
    char* executablePath;
    char* reportPath;
    // Guards this record inside the process.
    HANDLE localLock;
    // Guards the report file across processes; renamed with the report path.
    HANDLE reportLock;
    // How long a report waits for each lock before it is skipped: a lock held
    // by a hung or hostile process must not keep a crashed one alive.
    DWORD lockWaitMs;
    // The report file while a report is written.
    std::FILE* file;
    void* sinkContext;
    std::FILE* (*open)(void* context);
    void (*close)(void* context);
    int (*print)(void* context, const char* format, std::va_list args);
};

// The process-wide record.
legacy_report_state_t& GetLegacyReportState() noexcept;

// Fills the record: runs once from a static initialiser. The first report
// path is the executable path followed by "-exceptions.log".
void InitLegacyReport() noexcept;

// Whether the system is a terminal server (VER_SUITE_TERMINAL).
bool IsTerminalServer() noexcept;

// The named mutex for a report file: "Global\" on a terminal server, then the
// path and "\Lock" with every backslash turned into "/", cut to 260 characters.
std::string MakeLegacyReportLockName(const std::string& path, bool terminalServer);

// Makes the path (ANSI code page) the report path and renames the report lock
// after it. False, with nothing changed, for a null path, short memory, or
// when the record stays locked longer than the lock wait.
bool SetLegacyReportPath(const char* path) noexcept;

// Sets how long a report waits for each of its locks.
void SetLegacyReportLockWait(DWORD milliseconds) noexcept;

// Appends one report for the exception. Skipped without DbgHelp, when the
// file cannot be opened, or when a lock is not given within the lock wait.
void WriteLegacyReport(const EXCEPTION_POINTERS* pointers) noexcept;

// Writes one printf-style piece to the open report: split at each "\n", every
// part (the last one too) followed by "\r\n". Units written, or a negative
// value on failure; nothing happens while no report is open.
int PrintLegacyReport(const char* format, ...) noexcept __attribute__((format(gnu_printf, 1, 2)));

namespace detail {

// The file version in the fixed part of the module's version resource
// (resource 1); false when it has none.
bool ReadFileVersion(HMODULE module, DWORD& high, DWORD& low) noexcept;

}  // namespace detail

}  // namespace win32
}  // namespace crash
