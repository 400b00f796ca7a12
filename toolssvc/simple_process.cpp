/*
 * Starts one child process and keeps its process handle, its id and, when output is captured, the
 * read end of a pipe that the child's standard output and error share. ReadPipe takes whatever
 * bytes the pipe holds, and ReadLine collects them in pending_ and hands them out line by line.
 * Wait and TerminateAndWait release the process handle, and ReadLine takes that release as the
 * sign that no more output will come. So the last line without a line feed appears only after one
 * of them has released the handle.
 */
#include "toolssvc/simple_process.h"

#include "toolssvc/service_values.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"

#include <windows.h>

#include <exception>
#include <utility>
#include <vector>

namespace toolssvc {
namespace {

constexpr DWORD kCreationFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
constexpr DWORD kTerminateWaitMs = 1000;

// The size test comes first so that text.size() - suffix.size() cannot wrap around: "a" against
// ".bat" gives false without any compare.
bool EndsWith(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The read end stays with the service; the write end becomes the child's
// standard output and error.
void CreateOutputPipe(win::win_handle_t& readEnd, win::win_handle_t& writeEnd)
{
    // bInheritHandle makes both new ends inheritable; the read end loses that flag right after, so
    // a child started with inherited handles gets only the write end.
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof(attributes);
    attributes.bInheritHandle = TRUE;
    if (!::CreatePipe(readEnd.InitPtr(), writeEnd.InitPtr(), &attributes, 0))
        throw exc::win_sys_exc_t("Failed to create pipe.", ::GetLastError());
    if (!::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0))
        throw exc::runtime_exc_t("Failed to remove inheritance flag for read handle.");
}

void DropFinalCarriageReturn(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

}  // namespace

// For example, "C:\Tools\set.bat" with "/q" gives no application name and cmd.exe /C
// "C:\Tools\set.bat" /q, while "C:\Windows\System32\netsh.exe" with "interface show" gives that
// path plus "netsh.exe interface show".
SProcessCommandLine BuildProcessCommandLine(const std::wstring& program, const std::wstring& arguments)
{
    if (program.empty())
        return {std::wstring(), arguments};
    if (EndsWith(program, L".bat"))
        return {std::wstring(), strings::FormatPositionalW(L"cmd.exe /C \"%1\" %2", program, arguments)};
    const std::size_t separator = program.find_last_of(L"\\/");
    if (separator != std::wstring::npos)
        return {program, program.substr(separator + 1) + L" " + arguments};
    return {std::wstring(), program + L" " + arguments};
}

CSimpleProcess::CSimpleProcess(const std::wstring& program, const std::wstring& arguments, bool captureOutput,
                               const std::wstring& currentFolder)
{
    win::win_handle_t writeEnd;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (captureOutput) {
        CreateOutputPipe(pipe_, writeEnd);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd.Get();
        startup.hStdError = writeEnd.Get();
    }

    const SProcessCommandLine line = BuildProcessCommandLine(program, arguments);
    // CreateProcessW may write into the command line.
    std::vector<wchar_t> commandLine(line.commandLine.begin(), line.commandLine.end());
    commandLine.push_back(L'\0');
    PROCESS_INFORMATION started = {};
    // bInheritHandles TRUE is what passes the pipe's write end to the child, and the null
    // environment gives it the service's own.
    if (!::CreateProcessW(line.applicationName.empty() ? nullptr : line.applicationName.c_str(), commandLine.data(),
                          nullptr, nullptr, TRUE, kCreationFlags, nullptr,
                          currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &started)) {
        const DWORD error = ::GetLastError();
        pipe_.Close();
        throw exc::win_sys_exc_t("Failed to create child process for: %1 %2", strings::WideToUtf8NoThrow(program),
                                 strings::WideToUtf8NoThrow(arguments), error);
    }
    win::win_handle_t(started.hThread).Close();
    processId_ = started.dwProcessId;
    process_.Reset(started.hProcess);
    // Only the child (and whatever inherits from it) holds the write end now,
    // so the pipe ends with it.
    writeEnd.Close();
}

CSimpleProcess::~CSimpleProcess()
{
    Close();
}

CSimpleProcess::CSimpleProcess(CSimpleProcess&& other) noexcept
    : processId_(other.processId_),
      process_(std::move(other.process_)),
      pipe_(std::move(other.pipe_)),
      pending_(std::move(other.pending_))
{
    // A moved-from string is valid but its content is unspecified; clearing it makes sure the
    // source holds no pending bytes.
    other.pending_.clear();
}

CSimpleProcess& CSimpleProcess::operator=(CSimpleProcess&& other) noexcept
{
    if (this != &other) {
        Close();
        processId_ = other.processId_;
        process_ = std::move(other.process_);
        pipe_ = std::move(other.pipe_);
        pending_ = std::move(other.pending_);
        other.pending_.clear();
    }
    return *this;
}

void CSimpleProcess::Close() noexcept
{
    // Close is noexcept, so a failure while terminating is logged here rather than escaping a
    // destructor; the pipe and the handle are released either way.
    try {
        TerminateAndWait(1);
    } catch (const std::exception& e) {
        ToolsLog().Error("Failed to perform CSimpleProcess destruction.", e);
    }
    pending_.clear();
    pipe_.Close();
    process_.Close();
}

void CSimpleProcess::Detach() noexcept
{
    pending_.clear();
    pipe_.Close();
    process_.Close();
}

std::uint32_t CSimpleProcess::Wait(std::uint32_t milliseconds)
{
    // No handle is left after an earlier wait saw the end, or after Detach. The last error is set
    // so that a caller reading it on kWaitFailed finds a reason.
    if (process_.IsEmpty()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return kWaitFailed;
    }
    const DWORD result = ::WaitForSingleObject(process_.Get(), milliseconds);
    if (result == WAIT_TIMEOUT)
        return kStillActive;
    if (result != WAIT_OBJECT_0)
        return kWaitFailed;
    // Signalled means ended, whatever the code says: a child may exit with
    // 259 (STILL_ACTIVE) itself.
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(process_.Get(), &exitCode))
        return kWaitFailed;
    // Releasing the handle is what turns IsRunning false and lets ReadLine treat the pipe as
    // finished.
    process_.Close();
    return exitCode;
}

void CSimpleProcess::Terminate(std::uint32_t exitCode)
{
    if (process_.IsEmpty())
        return;
    if (::TerminateProcess(process_.Get(), exitCode))
        return;
    // The error is saved first because the wait below may change the thread's last error.
    const DWORD error = ::GetLastError();
    // A child that has ended meanwhile cannot be terminated, and need not be.
    if (::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
        ToolsLog().Error(strings::Format("Failed to terminate process with pid {}. Error code: {}", processId_, error));
}

void CSimpleProcess::TerminateAndWait(std::uint32_t exitCode)
{
    if (process_.IsEmpty())
        return;
    Terminate(exitCode);
    // A timeout also releases the handle, so a child that still runs is no longer tracked; only
    // WAIT_FAILED keeps the handle for a later call.
    const DWORD result = ::WaitForSingleObject(process_.Get(), kTerminateWaitMs);
    if (result == WAIT_OBJECT_0) {
        process_.Close();
    } else if (result == WAIT_TIMEOUT) {
        process_.Close();
        ToolsLog().Error(strings::Format("Timed out waiting for terminated process with pid {}.", processId_));
    }
}

boost::optional<std::string> CSimpleProcess::ReadPipe()
{
    DWORD available = 0;
    // PeekNamedPipe reports how many bytes wait in the pipe, so the ReadFile below asks for no
    // more than are there and does not block; zero bytes or a failed peek give nothing.
    if (pipe_.IsEmpty() || !::PeekNamedPipe(pipe_.Get(), nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return boost::none;
    std::string bytes(available, '\0');
    DWORD read = 0;
    if (!::ReadFile(pipe_.Get(), &bytes[0], available, &read, nullptr) || read == 0)
        return boost::none;
    bytes.resize(read);
    return bytes;
}

boost::optional<std::string> CSimpleProcess::ReadLine()
{
    // The read comes before the process_ check, so bytes the child wrote just before it ended are
    // still collected on this call.
    if (!pipe_.IsEmpty()) {
        if (const auto bytes = ReadPipe())
            pending_ += *bytes;
        // Once the child has ended everything it wrote is in the pipe: this
        // was the last read.
        if (process_.IsEmpty())
            pipe_.Close();
    }
    if (pending_.empty())
        return boost::none;
    std::string line;
    const std::size_t lineFeed = pending_.find('\n');
    // Example: pending_ "ok\r\nnex" gives "ok" and keeps "nex"; "nex" is held back while the child
    // runs and comes out alone once its handle is released.
    if (lineFeed == std::string::npos) {
        if (!process_.IsEmpty())
            return boost::none;
        line.swap(pending_);
    } else {
        line = pending_.substr(0, lineFeed);
        pending_.erase(0, lineFeed + 1);
    }
    DropFinalCarriageReturn(line);
    return line;
}

}  // namespace toolssvc
