// Writing one legacy report: the header, then one line per loaded module.

#include "framework/crash/legacy_report.h"

#include <dbghelp.h>

#include <cstring>
#include <string>

namespace crash {
namespace win32 {
namespace {

// A folder that would push a search path past this bound is not added.
constexpr std::size_t kSearchPathLimit = 4096;
constexpr std::size_t kHeaderSlashes = 85;

struct module_version_t {
    unsigned parts[4] = {0, 0, 0, 0};
};

// Splits the file version into four 16-bit parts, most significant first. Example: high 0x00050001
// and low 0x08930000 give 5.1.2195.0. The result is all zeros without a module or version.
module_version_t ReadModuleVersion(HMODULE module)
{
    module_version_t version;
    DWORD high = 0;
    DWORD low = 0;
    if (module && detail::ReadFileVersion(module, high, low)) {
        version.parts[0] = HIWORD(high);
        version.parts[1] = LOWORD(high);
        version.parts[2] = HIWORD(low);
        version.parts[3] = LOWORD(low);
    }
    return version;
}

// Everything before the last backslash, or empty when there is none.
std::string FolderOf(const std::string& path)
{
    const std::size_t last = path.find_last_of('\\');
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t last = path.find_last_of('\\');
    return last == std::string::npos ? path : path.substr(last + 1);
}

// Splits at each ';' and compares every item case-insensitively, empty items included. Example:
// "a;B" holds "b".
bool HasItem(const std::string& list, const std::string& item)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(';', start);
        const std::string candidate = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (::_stricmp(candidate.c_str(), item.c_str()) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// Symbols next to a module are found before those of the system's paths.
std::string WithFolderInFront(const std::string& searchPath, const std::string& folder)
{
    if (folder.empty() || HasItem(searchPath, folder))
        return searchPath;
    std::string result = folder + ";" + searchPath;
    return result.size() > kSearchPathLimit ? searchPath : result;
}

// GetEnvironmentVariableA returns the needed size when the buffer is too small, so an unset, empty
// or too-long value all give an empty string.
std::string EnvironmentValue(const char* name)
{
    char value[kSearchPathLimit + 1];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

// With none of the variables set, this is ";;\Symbols"; the executable's folder, when known, goes
// in front.
std::string InitialSearchPath(const char* executablePath)
{
    const std::string systemPath = EnvironmentValue("_NT_SYMBOL_PATH") + ";" + EnvironmentValue("_NT_ALT_SYMBOL_PATH") +
                                   ";" + EnvironmentValue("SystemRoot") + "\\Symbols";
    return WithFolderInFront(systemPath, executablePath ? FolderOf(executablePath) : std::string());
}

// The classic 24-character text, with its line feed.
std::string DateTimeText()
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[32];
    // wDayOfWeek counts from Sunday as 0 and wMonth from 1, so (wMonth + 11) % 12 maps January to
    // 0. The modulos keep both indexes inside the tables.
    std::snprintf(text, sizeof(text), "%s %s %02u %02u:%02u:%02u %04u\n", kDays[now.wDayOfWeek % 7],
                  kMonths[(now.wMonth + 11) % 12], now.wDay, now.wHour, now.wMinute, now.wSecond, now.wYear);
    return text;
}

void PrintHeader(const EXCEPTION_POINTERS* pointers, const char* executablePath)
{
    // Without pointers or a record, the code and address print as zero.
    const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
    const unsigned code = record ? static_cast<unsigned>(record->ExceptionCode) : 0u;
    const auto address =
        record ? static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(record->ExceptionAddress)) : 0ull;
    const std::string path = executablePath ? executablePath : "";
    PrintLegacyReport(
        "\n%s\n// Exception: 0x%08x, Address: 0x%016llx, Date/Time %s"
        "// Process %s (%s), Process ID: 0x%08x, Thread ID: 0x%08x",
        std::string(kHeaderSlashes, '/').c_str(), code, address, DateTimeText().c_str(), FileNameOf(path).c_str(),
        path.c_str(), static_cast<unsigned>(::GetCurrentProcessId()), static_cast<unsigned>(::GetCurrentThreadId()));
}

// Leaves the line open after ", " so the caller appends the symbol status and the line feed.
void PrintModuleLine(DWORD64 base, DWORD64 size, const char* name, const std::string& filePath,
                     const module_version_t& version)
{
    PrintLegacyReport("0x%016llx - 0x%016llx %s (%s) %u.%u.%u.%u, ", static_cast<unsigned long long>(base),
                      static_cast<unsigned long long>(base + size), name, filePath.c_str(), version.parts[0],
                      version.parts[1], version.parts[2], version.parts[3]);
}

// Empty when the module is not loaded under that name or its path is too long.
std::string ModuleFilePath(HMODULE module)
{
    char path[MAX_PATH];
    const DWORD length = module ? ::GetModuleFileNameA(module, path, MAX_PATH) : 0;
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

void PutModuleFolderInFront(HANDLE process, const std::string& filePath)
{
    char searchPath[kSearchPathLimit + 1];
    if (!::SymGetSearchPath(process, searchPath, sizeof(searchPath)))
        return;
    const std::string updated = WithFolderInFront(searchPath, FolderOf(filePath));
    ::SymSetSearchPath(process, updated.c_str());
}

// Callback for EnumerateLoadedModules64. It loads symbols from the full file path when known, else
// from the bare name, and reads GetLastError right after a failed load. Returning TRUE continues
// the enumeration.
BOOL CALLBACK PrintLoadedModule(PCSTR name, DWORD64 base, ULONG size, PVOID context)
{
    const HANDLE process = static_cast<HANDLE>(context);
    const HMODULE module = ::GetModuleHandleA(name);
    const std::string filePath = ModuleFilePath(module);
    PrintModuleLine(base, size, name, filePath, ReadModuleVersion(module));
    if (!filePath.empty())
        PutModuleFolderInFront(process, filePath);
    if (::SymLoadModule64(process, nullptr, filePath.empty() ? name : filePath.c_str(), nullptr, base, size))
        PrintLegacyReport("symbols loaded");
    else
        PrintLegacyReport("no matching symbolic information found (error code: 0x%08x)",
                          static_cast<unsigned>(::GetLastError()));
    PrintLegacyReport("\n");
    return TRUE;
}

// SymEnumerateModules64 gives no size, so it comes from SymGetModuleInfo64. If that call fails,
// only the status text is printed, with no module line.
BOOL CALLBACK PrintSymbolModule(PCSTR name, DWORD64 base, PVOID context)
{
    const HANDLE process = static_cast<HANDLE>(context);
    IMAGEHLP_MODULE64 info = {};
    info.SizeOfStruct = sizeof(info);
    if (::SymGetModuleInfo64(process, base, &info)) {
        const HMODULE module = ::GetModuleHandleA(name);
        PrintModuleLine(base, info.ImageSize, name, ModuleFilePath(module), ReadModuleVersion(module));
        PrintLegacyReport("symbols loaded");
    } else {
        PrintLegacyReport("no symbols are available");
    }
    PrintLegacyReport("\n");
    return TRUE;
}

void SetSymbolOptions(bool enumerateLoadedModules)
{
    // Names stay decorated. Deferred loads and line information are switched on only for the
    // EnumerateLoadedModules64 path.
    DWORD options = ::SymGetOptions() & ~static_cast<DWORD>(SYMOPT_UNDNAME);
    if (enumerateLoadedModules)
        options |= SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES;
    else
        options &= ~static_cast<DWORD>(SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    ::SymSetOptions(options);
}

void WriteReport(legacy_report_state_t& state, const EXCEPTION_POINTERS* pointers)
{
    const HANDLE process = ::GetCurrentProcess();
    const std::string searchPath = InitialSearchPath(state.executablePath);
    // The process is invaded only on the SymEnumerateModules64 path, which gives that path modules
    // to list; the other path loads each module itself. The report is still written if this call
    // fails.
    const bool symbols = ::SymInitialize(process, searchPath.c_str(), !state.enumerateLoadedModules) != FALSE;
    if (symbols)
        SetSymbolOptions(state.enumerateLoadedModules);
    if (state.open && state.open(state.sinkContext)) {
        PrintHeader(pointers, state.executablePath);
        PrintLegacyReport("\n");
        PrintLegacyReport("Loaded modules:\n\n");
        if (state.enumerateLoadedModules)
            ::EnumerateLoadedModules64(process, PrintLoadedModule, process);
        else
            ::SymEnumerateModules64(process, PrintSymbolModule, process);
        for (int i = 0; i < 3; ++i)
            PrintLegacyReport("\n");
        // Only the heading is written here.
        PrintLegacyReport("Stack frames:\n");
        state.close(state.sinkContext);
    }
    if (symbols)
        ::SymCleanup(process);
}

}  // namespace

void WriteLegacyReport(const EXCEPTION_POINTERS* pointers) noexcept
{
    legacy_report_state_t& state = GetLegacyReportState();
    if (!state.dbgHelp)
        return;
    try {
        // If an exception is thrown mid-report, the report is closed so both locks are released.
        // If it is thrown before the file opens, file is null and nothing is closed.
        WriteReport(state, pointers);
    } catch (...) {
        // Out of memory on a crash path: the report is lost, the crash goes on.
        if (state.file && state.close)
            state.close(state.sinkContext);
    }
}

}  // namespace win32
}  // namespace crash
