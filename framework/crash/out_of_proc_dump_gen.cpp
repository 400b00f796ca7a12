/*
 * Writes dumps from a separate program. The constructor duplicates an inheritable handle to this
 * process and writes the program image to a uniquely named temp file, held open delete-on-close.
 * Generate logs a backtrace and starts that program with a command line carrying the handle, the
 * exception pointers, the thread, the dump type, a limit, the folder and the name. It then waits
 * for the program, turning a timeout, a failed start or wait, or a nonzero exit code into an
 * exception.
 */
#include "framework/crash/out_of_proc_dump_gen.h"

#include "framework/crash/backtrace.h"
#include "framework/crash/dump_program_image.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/logging/trace.h"
#include "framework/strings/conversion.h"
#include "framework/strings/uuid_text.h"
#include "framework/system/settings.h"
#include "framework/win/folders.h"
#include "framework/win/paths.h"

#include <objbase.h>

#include <boost/make_shared.hpp>

namespace crash {
namespace win32 {
namespace {

constexpr DWORD kStackOverflow = 0xC00000FD;
// How long an ended program may take to go, so that its file can be deleted.
constexpr DWORD kEndedProgramWaitMs = 10000;
constexpr DWORD kFileSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;

// The thread, then the process; a failure is logged, never thrown. Not two
// win::win_handle_t: the pair's failure is one log entry with its own text,
// written from the crash path.
class program_handles_t {
public:
    explicit program_handles_t(const PROCESS_INFORMATION& info) : info_(info) {}
    // Closes both handles even when the first close fails, and logs only the first error. A
    // failure inside logging is swallowed, so the destructor never throws.
    ~program_handles_t()
    {
        DWORD error = ::CloseHandle(info_.hThread) ? ERROR_SUCCESS : ::GetLastError();
        if (!::CloseHandle(info_.hProcess) && error == ERROR_SUCCESS)
            error = ::GetLastError();
        if (error == ERROR_SUCCESS)
            return;
        try {
            logging::LogErrorWithException("Failed to dispose windows process information.", exc::win_sys_exc_t(error));
        } catch (const std::exception&) {
        }
    }
    program_handles_t(const program_handles_t&) = delete;
    program_handles_t& operator=(const program_handles_t&) = delete;

private:
    PROCESS_INFORMATION info_;
};

void EndProgram(HANDLE process)
{
    ::TerminateProcess(process, ERROR_TIMEOUT);
    ::WaitForSingleObject(process, kEndedProgramWaitMs);
}

// A timeout ends the program and throws a runtime_exc_t, which passes through unchanged. Only a
// failed wait is rethrown with the process id.
void WaitForProgram(const PROCESS_INFORMATION& program, DWORD waitMs)
{
    try {
        const DWORD result = ::WaitForSingleObject(program.hProcess, waitMs);
        if (result == WAIT_TIMEOUT) {
            EndProgram(program.hProcess);
            throw exc::runtime_exc_t("Timed out waiting for dump generator process to finish");
        }
        if (result == WAIT_FAILED)
            throw exc::win_sys_exc_t(::GetLastError());
    } catch (const exc::win_sys_exc_t& e) {
        exc::RethrowWithTrace("Failed to check whether process '%1' finished.", std::to_string(program.dwProcessId), e);
    }
}

// A fresh GUID keeps each generator's file name distinct; a CoCreateGuid failure is thrown with
// its HRESULT.
std::wstring NewProgramName()
{
    GUID id;
    const HRESULT status = ::CoCreateGuid(&id);
    if (FAILED(status))
        throw exc::win_sys_exc_t("Cannot create a name for the dump generator file.", static_cast<DWORD>(status));
    return L"ZorvoDumpKeeper" + strings::UuidToWString(id);
}

}  // namespace

std::wstring QuoteArgument(const std::wstring& text)
{
    std::size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == L'\\')
        ++trailing;
    return L"\"" + text + std::wstring(trailing, L'\\') + L"\"";
}

// Handle and pointers go as decimal integers. An empty folder is passed as ".", and "_crash_" is
// appended to the name.
std::wstring BuildDumpCommandLine(const dump_command_t& command)
{
    return QuoteArgument(command.programPath) + L" " + std::to_wstring(command.processHandle) + L" " +
           std::to_wstring(command.pointers) + L" " + std::to_wstring(command.threadId) + L" " +
           std::to_wstring(command.dumpType) + L" " + std::to_wstring(command.limit) + L" " +
           QuoteArgument(command.folder.empty() ? L"." : command.folder) + L" " +
           QuoteArgument(command.name + L"_crash_");
}

void RunDumpProgram(const std::wstring& programPath, const std::wstring& commandLine, DWORD waitMs)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION program = {};
    // CreateProcessW may write into its command line, so it gets a writable copy.
    std::wstring line = commandLine;
    // Handles are inherited so the duplicated process handle is valid in the program.
    if (!::CreateProcessW(programPath.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &program))
        throw exc::win_sys_exc_t("Failed to start dump generator process. File: %1",
                                 strings::WideToUtf8NoThrow(programPath), ::GetLastError());
    // Closes both handles on every path from here on, whether an exception is thrown or not.
    const program_handles_t handles(program);
    WaitForProgram(program, waitMs);
    DWORD code = 0;
    if (!::GetExitCodeProcess(program.hProcess, &code))
        throw exc::win_sys_exc_t("Failed to retrieve process exit code", ::GetLastError());
    if (code != 0)
        throw exc::runtime_exc_t("Dump generator process failed with %1: %2", std::to_string(code),
                                 GetDumpProgramExitText(code));
}

// An unknown code is shown as its number.
std::string GetDumpProgramExitText(DWORD code)
{
    switch (code) {
    case 0: return "success";
    case 1: return "unspecified failure";
    case 101: return "invalid count of arguments";
    case 102: return "invalid arguments";
    case 103: return "cannot create dump folder";
    case 104: return "cannot delete old dumps";
    case 105: return "invalid dump name";
    case 106: return "cannot create dump file";
    case 107: return "cannot write dump content";
    case 108: return "NTDLL is not loaded";
    case 109: return "memset is not exported from NTDLL";
    case 110: return "_vsnwprintf is not exported from NTDLL";
    case 111: return "Access denied";
    case 112: return "Process handle is invalid";
    default: return std::to_string(code);
    }
}

COutOfProcDumpGen::COutOfProcDumpGen(const std::wstring& crashFolder) : programPath_(MakeProgramPath(crashFolder))
{
    logging::DefaultSection().Detail(
        strings::Format("Out-of-process dump generator file path: %1", strings::WideToUtf8NoThrow(programPath_)));
    const HANDLE self = ::GetCurrentProcess();
    // GetCurrentProcess returns a pseudo-handle that means whichever process uses it. A real,
    // inheritable handle is therefore duplicated for the program.
    if (!::DuplicateHandle(self, self, self, ownProcess_.InitPtr(), 0, TRUE, DUPLICATE_SAME_ACCESS))
        throw exc::win_sys_exc_t(
            "Cannot initialize out-of-process dump generator: failed to duplicate current process handle",
            ::GetLastError());
    // Called last, once the program path and the process handle exist.
    WriteProgram();
}

// The temp folder is tried first. If it cannot be used, the crash folder is created instead, and a
// failure there is thrown to the caller.
std::wstring COutOfProcDumpGen::MakeProgramPath(const std::wstring& crashFolder)
{
    std::wstring folder;
    try {
        folder = fs::GetTempFolder();
        fs::CreateFolderRecursive(folder);
    } catch (const std::exception& e) {
        logging::DefaultSection().Warning(strings::Format("Cannot use temp path. %1", std::string(e.what())));
        folder = crashFolder;
        fs::CreateFolderRecursive(folder);
    }
    return fs::CombinePath(folder, NewProgramName());
}

void COutOfProcDumpGen::WriteProgram()
{
    const std::string path = strings::WideToUtf8NoThrow(programPath_);
    {
        // The write handle lives only in this scope, so it is closed before the file is reopened
        // below.
        const win::win_handle_t file(
            ::CreateFileW(programPath_.c_str(), GENERIC_WRITE, kFileSharing, nullptr, CREATE_NEW, 0, nullptr));
        if (!file)
            throw exc::win_sys_exc_t("Failed to create dump recorder file: %1", path, ::GetLastError());
        const dump_program_image_t image = GetDumpProgramImage();
        DWORD written = 0;
        if (!::WriteFile(file.Get(), image.data, static_cast<DWORD>(image.size), &written, nullptr) ||
            written != image.size)
            throw exc::win_sys_exc_t("Failed to write dump recorder code to %1", path, ::GetLastError());
    }
    // Kept for the generator's lifetime; the file is deleted once programFile_ is closed.
    programFile_.Reset(::CreateFileW(programPath_.c_str(), DELETE, kFileSharing, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!programFile_)
        throw exc::win_sys_exc_t("Failed to re-open dump recorder for deletion: %1", path, ::GetLastError());
}

void COutOfProcDumpGen::Generate(int kind, const std::wstring& folder, const std::wstring& name,
                                 EXCEPTION_POINTERS* pointers)
{
    LogBacktrace(pointers);
    // On a stack overflow, the program runs without the trace object and its formatted message.
    // Otherwise, Done is reached only when Run returned without throwing.
    if (pointers && pointers->ExceptionRecord && pointers->ExceptionRecord->ExceptionCode == kStackOverflow) {
        Run(kind, folder, name, pointers);
        return;
    }
    logging::trace_t trace(logging::DefaultSection(),
                           strings::Format("Generating dump to [%1]", strings::WideToUtf8NoThrow(folder)));
    Run(kind, folder, name, pointers);
    trace.Done();
}

void COutOfProcDumpGen::Run(int kind, const std::wstring& folder, const std::wstring& name,
                            EXCEPTION_POINTERS* pointers)
{
    // The dump type comes from the kind through GetDumpType.
    const dump_command_t command = {programPath_,
                                    reinterpret_cast<std::int64_t>(ownProcess_.Get()),
                                    reinterpret_cast<std::int64_t>(pointers),
                                    ::GetCurrentThreadId(),
                                    GetDumpType(kind),
                                    kDumpProgramLimit,
                                    folder,
                                    name};
    RunDumpProgram(programPath_, BuildDumpCommandLine(command), CCommonLibSettings::Instance().dumpProgramWaitMs);
}

boost::shared_ptr<dump_gen_base_t> CreateOutOfProcDumpGen(const std::wstring& crashFolder)
{
    return boost::make_shared<COutOfProcDumpGen>(crashFolder);
}

}  // namespace win32
}  // namespace crash
