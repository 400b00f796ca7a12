/*
 * Keeps the process-wide state of the legacy exception report and the sink that writes it. A
 * static initialiser fills g_state before the program entry: terminal-server detection, DbgHelp
 * and its version, the in-process lock, the first report path and the open, close and print
 * callbacks. SetLegacyReportPath swaps the path and the named cross-process lock while holding the
 * local lock. A report is written between OpenReport, which takes the local lock and then the
 * report lock, and CloseReport, which releases both; PrintToReport formats each piece in shared
 * static buffers and writes it as UTF-16 with CRLF line ends.
 */
#include "framework/crash/legacy_report.h"

#include <sddl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace crash {
namespace win32 {
namespace {

// Applies to each of the two locks, so opening a report can wait up to a minute before it is
// skipped.
constexpr DWORD kDefaultLockWaitMs = 30000;
// The MAX_PATH cap on a lock name, applied after the "Global\" prefix is added.
constexpr std::size_t kLockNameLimit = 260;
// vsnprintf keeps at most 4047 characters of a piece plus its terminator.
constexpr std::size_t kPieceBytes = 4048;
constexpr const char* kGlobalPrefix = "Global\\";
// Everyone may only wait on the lock and release it.
constexpr const char* kReportLockSddl = "D:(A;;0x100001;;;WD)";
// Versions older than this lack EnumerateLoadedModules64's deferred loads.
constexpr DWORD kLeastDbgHelpVersionHigh = MAKELONG(0, 5);
constexpr DWORD kLeastDbgHelpVersionLow = MAKELONG(1, 2195);

// Every key, lock and block here is closed by hand rather than by the
// framework's owners: this code runs while the process is crashing, possibly
// during exit, and keeps to plain data that no destructor touches.

// Trivially destructible, so it is still there for a crash during exit.
legacy_report_state_t g_state;

// Each formatted piece, before its conversion to UTF-16; used under the locks.
char g_pieceText[kPieceBytes];
wchar_t g_pieceUnits[kPieceBytes];

// Looks up both functions at run time and asks VerifyVersionInfoA whether the terminal suite bit
// is set. Returns false when either function is missing, so the caller falls back to the registry.
bool CheckSuiteByVersionInfo(bool& terminalServer)
{
    const HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    if (!kernel32)
        return false;
    using verify_fn = BOOL(WINAPI*)(OSVERSIONINFOEXA*, DWORD, DWORDLONG);
    using condition_fn = ULONGLONG(WINAPI*)(ULONGLONG, DWORD, BYTE);
    const auto verify =
        reinterpret_cast<verify_fn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, "VerifyVersionInfoA")));
    const auto condition =
        reinterpret_cast<condition_fn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, "VerSetConditionMask")));
    if (!verify || !condition)
        return false;
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.wSuiteMask = VER_SUITE_TERMINAL;
    terminalServer = verify(&info, VER_SUITENAME, condition(0, VER_SUITENAME, VER_AND)) != FALSE;
    return true;
}

// Looks for an exact, case-insensitive entry in a REG_MULTI_SZ block, and strnlen keeps each step
// inside bytes. Example: "A\0Terminal Server\0\0" checks "A", moves to offset 2 and matches there.
// An empty entry ends the search.
bool MultiStringHas(const char* strings, std::size_t bytes, const char* wanted)
{
    for (std::size_t at = 0; at < bytes && strings[at] != '\0';) {
        const std::size_t length = ::strnlen(strings + at, bytes - at);
        if (length == std::strlen(wanted) && ::_strnicmp(strings + at, wanted, length) == 0)
            return true;
        at += length + 1;
    }
    return false;
}

bool CheckSuiteInRegistry()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_QUERY_VALUE,
                        &key) != ERROR_SUCCESS)
        return false;
    // This is only the first guess. On ERROR_MORE_DATA, RegQueryValueExA replaces it with the
    // needed size, and the next buffer gets two extra zero bytes, so the data always ends in
    // zeros.
    DWORD size = 261;
    char* buffer = nullptr;
    LONG status = ERROR_MORE_DATA;
    while (status == ERROR_MORE_DATA) {
        std::free(buffer);
        buffer = static_cast<char*>(std::calloc(size + 2, 1));
        if (!buffer)
            break;
        DWORD type = 0;
        status = ::RegQueryValueExA(key, "ProductSuite", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        if (status == ERROR_SUCCESS && type != REG_MULTI_SZ)
            status = ERROR_INVALID_DATA;
    }
    // Found only when the query succeeded; size then holds the bytes read, which bounds the
    // search.
    const bool found = buffer && status == ERROR_SUCCESS && MultiStringHas(buffer, size, "Terminal Server");
    std::free(buffer);
    ::RegCloseKey(key);
    return found;
}

// The platform and DbgHelp's version decide how modules are listed; a
// system older than NT 4 gets no DbgHelp at all.
void LoadDbgHelp(legacy_report_state_t& state)
{
    OSVERSIONINFOA os = {};
    os.dwOSVersionInfoSize = sizeof(os);
    if (!::GetVersionExA(&os) || os.dwMajorVersion < 4)
        return;
    state.dbgHelp = ::LoadLibraryA("DbgHelp.dll");
    DWORD high = 0;
    DWORD low = 0;
    if (!state.dbgHelp || !detail::ReadFileVersion(state.dbgHelp, high, low))
        return;
    const bool recentEnough = high >= kLeastDbgHelpVersionHigh && low >= kLeastDbgHelpVersionLow;
    // Any NT version qualifies, but the 9x family only from major version 5.
    const bool platform = os.dwPlatformId == VER_PLATFORM_WIN32_NT ||
                          (os.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && os.dwMajorVersion >= 5);
    state.enumerateLoadedModules = recentEnough && platform;
}

char* CopyText(const char* text, std::size_t length)
{
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

char* ReadExecutablePath()
{
    // GetModuleFileNameA fills the whole buffer when the path is cut, so only a shorter result is
    // complete. Example: a 300-character path fails at 260 and fits at 520. The caller owns the
    // malloc'd result.
    for (DWORD size = MAX_PATH;; size += MAX_PATH) {
        char* buffer = static_cast<char*>(std::malloc(size));
        if (!buffer)
            return nullptr;
        const DWORD length = ::GetModuleFileNameA(nullptr, buffer, size);
        if (length == 0) {
            std::free(buffer);
            return nullptr;
        }
        if (length < size)
            return buffer;
        std::free(buffer);
    }
}

// A lock that is not given in time, or a failed wait, means no report; an
// abandoned lock is ours all the same.
bool Acquire(HANDLE lock, DWORD waitMs)
{
    const DWORD result = ::WaitForSingleObject(lock, waitMs);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

// Creates or opens the named lock without taking ownership. If the descriptor cannot be built,
// default security is used.
HANDLE CreateReportLock(const std::string& name)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kReportLockSddl, SDDL_REVISION_1, &descriptor, nullptr))
        descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    // Asking for just the rights everyone has also opens a lock that another
    // process created first.
    const HANDLE lock =
        ::CreateMutexExA(descriptor ? &attributes : nullptr, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    if (descriptor)
        ::LocalFree(descriptor);
    return lock;
}

// Takes the local lock, then the report lock, then opens the file for appending. On success both
// locks stay held until CloseReport; any failure releases what was taken and returns null. Because
// the local lock is held, SetLegacyReportPath waits until the report is done.
std::FILE* OpenReport(void* context)
{
    auto& state = *static_cast<legacy_report_state_t*>(context);
    if (!Acquire(state.localLock, state.lockWaitMs))
        return nullptr;
    if (state.reportPath && Acquire(state.reportLock, state.lockWaitMs)) {
        state.file = std::fopen(state.reportPath, "ab");
        if (state.file)
            return state.file;
        ::ReleaseMutex(state.reportLock);
    }
    ::ReleaseMutex(state.localLock);
    return nullptr;
}

// Acts only on an open report, releasing the locks in the reverse of the order OpenReport took
// them.
void CloseReport(void* context)
{
    auto& state = *static_cast<legacy_report_state_t*>(context);
    if (!state.file)
        return;
    std::fclose(state.file);
    state.file = nullptr;
    ::ReleaseMutex(state.reportLock);
    ::ReleaseMutex(state.localLock);
}

int WriteUnits(std::FILE* file, const wchar_t* units, std::size_t count)
{
    if (std::fwrite(units, sizeof(wchar_t), count, file) != count)
        return -1;
    return static_cast<int>(count);
}

// Writes each part between line feeds, followed by "\r\n". Example: "x\n" writes "x\r\n" (3
// units), then the empty part after the feed adds "\r\n", returning 5. So "\n" alone writes two
// line breaks, or 4 units.
int PrintToReport(void* context, const char* format, std::va_list args)
{
    auto& state = *static_cast<legacy_report_state_t*>(context);
    if (!state.file)
        return 0;
    // A piece longer than the buffer is cut, never written past it.
    if (std::vsnprintf(g_pieceText, sizeof(g_pieceText), format, args) < 0)
        return -1;
    const int units =
        ::MultiByteToWideChar(CP_ACP, MB_USEGLYPHCHARS, g_pieceText, -1, g_pieceUnits, static_cast<int>(kPieceBytes));
    if (units <= 0)
        return -1;
    int total = 0;
    const wchar_t* part = g_pieceUnits;
    for (;;) {
        const wchar_t* end = std::wcschr(part, L'\n');
        const std::size_t length = end ? static_cast<std::size_t>(end - part) : std::wcslen(part);
        const int written = WriteUnits(state.file, part, length);
        const int ending = written < 0 ? written : WriteUnits(state.file, L"\r\n", 2);
        // Flushed after every part, so what was written stays on disk if the process dies
        // mid-report.
        std::fflush(state.file);
        if (ending < 0)
            return ending;
        total += written + ending;
        if (!end)
            return total;
        part = end + 1;
    }
}

}  // namespace

namespace detail {

// The fixed part follows the key text at the next 4-byte boundary.
bool ReadFileVersion(HMODULE module, DWORD& high, DWORD& low) noexcept
{
    // Resource type 16 is RT_VERSION. Every lookup falls through to null, so any missing step ends
    // in false.
    const HRSRC resource = module ? ::FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16)) : nullptr;
    const HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
    const auto* data = static_cast<const unsigned char*>(loaded ? ::LockResource(loaded) : nullptr);
    const DWORD size = resource ? ::SizeofResource(module, resource) : 0;
    if (!data || size < 6)
        return false;
    WORD valueLength = 0;
    std::memcpy(&valueLength, data + 2, sizeof(valueLength));
    std::size_t offset = 6;
    // Skips the UTF-16 key that starts at byte 6, two bytes at a time, up to its null unit.
    while (offset + 2 <= size && (data[offset] != 0 || data[offset + 1] != 0))
        offset += 2;
    // Steps past the terminator and rounds up to a multiple of 4. Example: a 15-unit key puts its
    // terminator at 36, and 38 rounds up to 40.
    offset = (offset + 2 + 3) & ~static_cast<std::size_t>(3);
    VS_FIXEDFILEINFO fixed;
    if (valueLength < sizeof(fixed) || offset + sizeof(fixed) > size)
        return false;
    std::memcpy(&fixed, data + offset, sizeof(fixed));
    high = fixed.dwFileVersionMS;
    low = fixed.dwFileVersionLS;
    return true;
}

}  // namespace detail

legacy_report_state_t& GetLegacyReportState() noexcept
{
    return g_state;
}

bool IsTerminalServer() noexcept
{
    bool terminalServer = false;
    if (CheckSuiteByVersionInfo(terminalServer))
        return terminalServer;
    return CheckSuiteInRegistry();
}

// Example: "C:\d\r.log" becomes "C:/d/r.log/Lock", or "Global\C:/d/r.log/Lock" on a terminal
// server. The prefix keeps its backslash because it is added after the replacement.
std::string MakeLegacyReportLockName(const std::string& path, bool terminalServer)
{
    std::string name = path + "\\Lock";
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    if (terminalServer)
        name.insert(0, kGlobalPrefix);
    if (name.size() > kLockNameLimit)
        name.resize(kLockNameLimit);
    return name;
}

void InitLegacyReport() noexcept
{
    legacy_report_state_t& state = g_state;
    // This is set first because the lock name for the first report path depends on it.
    state.terminalServer = IsTerminalServer();
    LoadDbgHelp(state);
    // The wait and the local lock must exist before SetLegacyReportPath below waits on them.
    state.lockWaitMs = kDefaultLockWaitMs;
    state.localLock = ::CreateMutexA(nullptr, FALSE, nullptr);
    state.reportPath = nullptr;
    state.reportLock = nullptr;
    state.executablePath = ReadExecutablePath();
    // Example: "C:\a.exe" gives "C:\a.exe-exceptions.log", and sizeof copies the terminator too.
    // With no executable path, reportPath stays null and OpenReport writes nothing.
    if (state.executablePath) {
        const std::size_t length = std::strlen(state.executablePath);
        static const char kSuffix[] = "-exceptions.log";
        if (char* first = static_cast<char*>(std::malloc(length + sizeof(kSuffix)))) {
            std::memcpy(first, state.executablePath, length);
            std::memcpy(first + length, kSuffix, sizeof(kSuffix));
            SetLegacyReportPath(first);
            std::free(first);
        }
    }
    state.sinkContext = &state;
    state.open = OpenReport;
    state.close = CloseReport;
    state.print = PrintToReport;
}

bool SetLegacyReportPath(const char* path) noexcept
{
    if (!path)
        return false;
    legacy_report_state_t& state = g_state;
    char* copy = CopyText(path, std::strlen(path));
    if (!copy)
        return false;
    try {
        // Built before the lock is taken, so a bad_alloc here never leaves the local lock held.
        const std::string lockName = MakeLegacyReportLockName(copy, state.terminalServer);
        if (!Acquire(state.localLock, state.lockWaitMs)) {
            std::free(copy);
            return false;
        }
        // The old path is freed and the old mutex handle closed only while the local lock is held.
        std::free(state.reportPath);
        state.reportPath = copy;
        if (state.reportLock)
            ::CloseHandle(state.reportLock);
        // A failed creation leaves reportLock null; OpenReport's wait on it then fails, and no
        // report is written.
        state.reportLock = CreateReportLock(lockName);
        ::ReleaseMutex(state.localLock);
        return true;
    } catch (const std::bad_alloc&) {
        std::free(copy);
        return false;
    }
}

void SetLegacyReportLockWait(DWORD milliseconds) noexcept
{
    g_state.lockWaitMs = milliseconds;
}

int PrintLegacyReport(const char* format, ...) noexcept
{
    legacy_report_state_t& state = g_state;
    if (!state.print)
        return 0;
    std::va_list args;
    va_start(args, format);
    const int result = state.print(state.sinkContext, format, args);
    va_end(args);
    return result;
}

}  // namespace win32
}  // namespace crash

namespace crash {
namespace win32 {
namespace {

// Ready before the program entry, so a crash at any time finds the report set up.
struct legacy_report_starter_t {
    legacy_report_starter_t() { InitLegacyReport(); }
} g_starter;

}  // namespace
}  // namespace win32
}  // namespace crash
