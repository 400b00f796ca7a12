/*
 * Runs one outside program through CSimpleProcess and polls it in short waits until it ends, its
 * deadline passes or the service's stop event is set. After each wait, captured output goes to the
 * callback in bounded batches, so a child that writes a lot cannot keep the loop from checking its
 * deadline or a stop; once the child has ended, the rest of its output is drained. A time-out or a
 * failed wait ends the child, drains its output, logs and rethrows. A stop detaches the child and
 * throws CServiceStoppingExc, which passes the generic handler untouched.
 */
#include "toolssvc/command_runner.h"

#include "toolssvc/service_stopping.h"
#include "toolssvc/service_values.h"
#include "toolssvc/simple_process.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace toolssvc {
namespace {

using steady_clock = std::chrono::steady_clock;

// The longest single wait; a shorter time-out becomes the slice itself, so a 50 ms time-out waits
// once for 50 ms, while a 1000 ms run is rechecked about every 200 ms.
constexpr std::uint32_t kPollSliceMs = 200;
// While the child runs, the deadline is checked again after this many lines.
constexpr int kLinesPerSlice = 100;

// Keeps a throwing callback from ending the run: the error is logged and the next line is still
// handed over.
void HandOver(const CCommandRunner::output_callback_t& callback, const std::string& line)
{
    try {
        callback(line);
    } catch (const std::exception& e) {
        ToolsLog().Error("Error while processing command output.", e);
    }
}

// Hands over at most `limit` lines, or everything ReadLine yields when `limit` is negative,
// stopping at its first empty result; without a callback nothing is read, which matches a process
// started without captured output.
void HandOverLines(CSimpleProcess& process, const CCommandRunner::output_callback_t& callback, int limit)
{
    if (!callback)
        return;
    for (int count = 0; limit < 0 || count < limit; ++count) {
        const auto line = process.ReadLine();
        if (!line)
            return;
        HandOver(callback, *line);
    }
}

// The child is not ended: an installer or netsh stopped part-way can leave
// the machine half-configured. It finishes on its own, unwatched.
[[noreturn]] void LeaveRunning(CSimpleProcess& process, const std::string& commandText)
{
    const std::string text = strings::Format("\"{}\" is left running with pid {}: the service is stopping.",
                                             commandText, process.GetProcessId());
    ToolsLog().Warning(text);
    // Detached so the child is no longer tied to `process`; the throw then bypasses Run's generic
    // handler, which would otherwise terminate it.
    process.Detach();
    throw CServiceStoppingExc(text);
}

}  // namespace

CCommandRunner::CCommandRunner(std::wstring program, std::wstring argumentPrefix, std::uint32_t timeoutMs,
                               const win::win_handle_t* stopEvent)
    : program_(std::move(program)),
      argumentPrefix_(std::move(argumentPrefix)),
      timeoutMs_(timeoutMs),
      stopEvent_(stopEvent)
{
}

bool CCommandRunner::StopRequested() const
{
    // A runner built without a stop event never reports a stop.
    return stopEvent_ && IsStopRequested(*stopEvent_);
}

std::wstring CCommandRunner::GetCommandText(const std::wstring& arguments) const
{
    // Without a program, the prefix and arguments alone name the command, with no leading blank.
    if (program_.empty())
        return argumentPrefix_ + arguments;
    return program_ + L" " + argumentPrefix_ + arguments;
}

std::uint32_t CCommandRunner::Run(const std::wstring& arguments, const output_callback_t& callback) const
{
    return Run(arguments, callback, timeoutMs_);
}

std::uint32_t CCommandRunner::Run(const std::wstring& arguments, const output_callback_t& callback,
                                  std::uint32_t timeoutMs) const
{
    // A program started once the stop was asked for was started on purpose
    // (the network configuration goes on with the adapters it has found), so
    // it is awaited; only a stop that comes while the program runs leaves it.
    const bool watchStop = stopEvent_ && !StopRequested();
    // Output is captured only when a callback is given.
    CSimpleProcess process(program_, argumentPrefix_ + arguments, static_cast<bool>(callback));
    const steady_clock::time_point deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::uint32_t slice = std::min(timeoutMs, kPollSliceMs);
    try {
        while (steady_clock::now() < deadline) {
            // A child that ended is normally caught after the wait below and its exit code
            // returned, so a child found not running before a wait is reported as
            // ERROR_INVALID_HANDLE.
            if (!process.IsRunning())
                throw exc::win_sys_exc_t("Error waiting %1 command",
                                         strings::WideToUtf8NoThrow(GetCommandText(arguments)), ERROR_INVALID_HANDLE);
            const std::uint32_t exitCode = process.Wait(slice);
            // The exit code is used only once the child is no longer running, and all remaining
            // output is drained first.
            if (!process.IsRunning()) {
                HandOverLines(process, callback, -1);
                return exitCode;
            }
            // A child that still runs while the wait returned the failure code means the wait
            // itself failed; the error is read at once, before later calls can overwrite it.
            if (exitCode == CSimpleProcess::kWaitFailed) {
                const DWORD error = ::GetLastError();
                throw exc::win_sys_exc_t("Error waiting %1 command",
                                         strings::WideToUtf8NoThrow(GetCommandText(arguments)), error);
            }
            // Bounded to 100 lines, so the deadline and the stop are rechecked even while output
            // keeps coming.
            HandOverLines(process, callback, kLinesPerSlice);
            if (watchStop && StopRequested())
                LeaveRunning(process, strings::WideToUtf8NoThrow(GetCommandText(arguments)));
        }
        // Reached only when the deadline passed; the handler below ends the child.
        throw exc::runtime_exc_t("Timeout while executing %1 command: %2 ms",
                                 strings::WideToUtf8NoThrow(GetCommandText(arguments)), std::to_string(timeoutMs));
    } catch (const CServiceStoppingExc&) {
        throw;
    } catch (const std::exception& e) {
        // Ends the child with exit code 1 and waits for it, then passes on any output left before
        // logging and rethrowing the original exception.
        process.TerminateAndWait(1);
        HandOverLines(process, callback, -1);
        ToolsLog().Error(e);
        throw;
    }
}

}  // namespace toolssvc
