// ZorvoDumpKeeper: writes a minidump of another process, normally the crashed
// parent that started it. It links no run-time library: the parent carries
// the whole image in its data and writes it to disk at every crash, so it
// stays a few KiB, uses no heap and only fixed stack buffers, and takes its
// formatter from the ntdll that every process has loaded. For the same reason
// it closes its handles by hand: the framework's owners need the C++ library.
//
// Command line: <program> <process handle> <EXCEPTION_POINTERS address>
//               <thread id> <MINIDUMP_TYPE> <dump limit> <folder> <name prefix>

#include "dumpkeeper/exit_codes.h"

#include <windows.h>

#include <dbghelp.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <stdarg.h>

namespace {

using namespace dumpkeeper;

// Every formatted path, terminator included.
constexpr int kPathUnits = 259;
constexpr int kExpectedItems = 8;

[[noreturn]] void Exit(UINT code)
{
    ::TerminateProcess(::GetCurrentProcess(), code);
    __builtin_unreachable();
}

using vsnwprintf_fn = int(__cdecl*)(wchar_t*, size_t, const wchar_t*, va_list);

struct formatter_slot_t {
    vsnwprintf_fn entry;
    bool lookedUp;
};

formatter_slot_t g_formatter;

FARPROC NtdllExport(const char* name, UINT missingCode)
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll");
    if (!ntdll)
        Exit(kNoNtdll);
    const FARPROC entry = ::GetProcAddress(ntdll, name);
    if (!entry)
        Exit(missingCode);
    return entry;
}

vsnwprintf_fn Formatter()
{
    if (!g_formatter.lookedUp) {
        g_formatter.entry =
            reinterpret_cast<vsnwprintf_fn>(reinterpret_cast<void*>(NtdllExport("_vsnwprintf", kNoFormatter)));
        g_formatter.lookedUp = true;
    }
    return g_formatter.entry;
}

// Formats into a buffer of kPathUnits units. Text that does not fit leaves
// the buffer empty and gives false, so a cut path is never used.
bool FormatPath(wchar_t (&buffer)[kPathUnits], const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = Formatter()(buffer, kPathUnits - 1, format, args);
    va_end(args);
    if (written < 0 || written > kPathUnits - 1) {
        buffer[0] = L'\0';
        return false;
    }
    buffer[written] = L'\0';
    return true;
}

struct arguments_t {
    HANDLE process;
    LONGLONG exceptionPointers;
    int threadId;
    int dumpType;
    int dumpLimit;
    const wchar_t* folder;
    const wchar_t* prefix;
};

bool ParseInt64(const wchar_t* text, LONGLONG& value)
{
    return ::StrToInt64ExW(text, STIF_SUPPORT_HEX, &value) != FALSE;
}

bool ParseInt(const wchar_t* text, int& value)
{
    return ::StrToIntExW(text, STIF_SUPPORT_HEX, &value) != FALSE;
}

// The clean-up keeps fewer than `limit` old dumps, which is only meaningful
// for a positive limit.
bool ParseArguments(wchar_t** items, arguments_t& args)
{
    LONGLONG handle = 0;
    if (!ParseInt64(items[1], handle) || !ParseInt64(items[2], args.exceptionPointers) ||
        !ParseInt(items[3], args.threadId) || !ParseInt(items[4], args.dumpType) ||
        !ParseInt(items[5], args.dumpLimit) || args.dumpLimit < 1)
        return false;
    args.process = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle));
    args.folder = items[6];
    args.prefix = items[7];
    return args.folder[0] != L'\0' && args.prefix[0] != L'\0';
}

ULONGLONG CreationTime(const WIN32_FIND_DATAW& found)
{
    return (static_cast<ULONGLONG>(found.ftCreationTime.dwHighDateTime) << 32) | found.ftCreationTime.dwLowDateTime;
}

void CopyName(wchar_t (&target)[MAX_PATH], const wchar_t* source)
{
    int i = 0;
    for (; i < MAX_PATH - 1 && source[i] != L'\0'; ++i)
        target[i] = source[i];
    target[i] = L'\0';
}

// Counts the dumps of this prefix and notes the one created first.
int FindOldestDump(const wchar_t* pattern, wchar_t (&oldest)[MAX_PATH])
{
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    ULONGLONG oldestTime = 0;
    do {
        const ULONGLONG time = CreationTime(found);
        if (count == 0 || time < oldestTime) {
            oldestTime = time;
            CopyName(oldest, found.cFileName);
        }
        ++count;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return count;
}

// Deletes the oldest dumps until fewer than the limit remain, so the new one
// makes the limit. Any failure just ends the clean-up: the new dump matters more.
void RemoveOldDumps(const arguments_t& args)
{
    wchar_t pattern[kPathUnits];
    if (!FormatPath(pattern, L"%ls\\%ls_*.mdmp", args.folder, args.prefix))
        return;
    for (;;) {
        wchar_t oldest[MAX_PATH];
        const int count = FindOldestDump(pattern, oldest);
        if (count < args.dumpLimit)
            return;
        wchar_t path[kPathUnits];
        if (!FormatPath(path, L"%ls\\%ls", args.folder, oldest) || !::DeleteFileW(path))
            return;
        if (count == args.dumpLimit)
            return;
    }
}

void PrepareFolder(const arguments_t& args)
{
    if (::CreateDirectoryW(args.folder, nullptr))
        return;
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
        Exit(kNoFolder);
    RemoveOldDumps(args);
}

ULONGLONG CurrentUtcFileTime()
{
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    FILETIME time;
    ::SystemTimeToFileTime(&now, &time);
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Pointers of a process with another bitness cannot be read as ours.
bool SameBitness(HANDLE process)
{
    BOOL other = FALSE;
    BOOL own = FALSE;
    return ::IsWow64Process(process, &other) && ::IsWow64Process(::GetCurrentProcess(), &own) && other == own;
}

UINT WriteDump(const arguments_t& args, DWORD processId, HANDLE file)
{
    MINIDUMP_EXCEPTION_INFORMATION exception;
    MINIDUMP_EXCEPTION_INFORMATION* exceptionInfo = nullptr;
    if (args.exceptionPointers != 0 && SameBitness(args.process)) {
        exception.ThreadId = static_cast<DWORD>(args.threadId);
        exception.ExceptionPointers =
            reinterpret_cast<EXCEPTION_POINTERS*>(static_cast<ULONG_PTR>(args.exceptionPointers));
        exception.ClientPointers = TRUE;
        exceptionInfo = &exception;
    }
    if (::MiniDumpWriteDump(args.process, processId, file, static_cast<MINIDUMP_TYPE>(args.dumpType), exceptionInfo,
                            nullptr, nullptr))
        return kDumpWritten;
    return ExitCodeOfWriteError(::GetLastError());
}

UINT Run()
{
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    int count = 0;
    wchar_t** items = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!items || count != kExpectedItems)
        return kBadItemCount;
    arguments_t args;
    if (!ParseArguments(items, args))
        return kBadItem;
    const DWORD processId = ::GetProcessId(args.process);
    PrepareFolder(args);

    wchar_t path[kPathUnits];
    if (!FormatPath(path, L"%ls\\%ls_%u_%u_%I64u.mdmp", args.folder, args.prefix, static_cast<unsigned>(processId),
                    static_cast<unsigned>(args.threadId), CurrentUtcFileTime()))
        return kNameTooLong;
    const HANDLE file =
        ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return kCannotCreateFile;
    const UINT code = WriteDump(args, processId, file);
    ::CloseHandle(file);
    // A cut-off dump would pass for a real one and push a good old dump out
    // at the next clean-up.
    if (code != kDumpWritten)
        ::DeleteFileW(path);
    return code;
}

}  // namespace

extern "C" void Entry()
{
    Exit(Run());
}
