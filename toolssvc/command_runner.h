#pragma once
// One outside command run to its end: the child is started, polled in slices
// of at most 200 ms, its output handed line by line to a callback, and its
// exit code returned; a run that outlasts its time-out is ended and throws.
// A runner given the service's stop event leaves a child that runs when the
// event is set to finish on its own.

#include "framework/win/handle.h"

#include <cstdint>
#include <functional>
#include <string>

namespace toolssvc {

class CCommandRunner {
public:
    // One captured output line: the child's bytes as written, no code-page
    // conversion. An empty callback means the output is not captured at all.
    using output_callback_t = std::function<void(const std::string& line)>;

    // `stopEvent`, when given, is the service's stop event; it must outlive
    // the runner. An empty holder is never set.
    CCommandRunner(std::wstring program, std::wstring argumentPrefix, std::uint32_t timeoutMs,
                   const win::win_handle_t* stopEvent = nullptr);

    // Blocks until the child ends and returns its exit code, whatever it is.
    // A start failure is thrown unchanged; a failed wait throws
    // exc::win_sys_exc_t "Error waiting <command> command" and a run past the
    // time-out exc::runtime_exc_t "Timeout while executing <command> command:
    // <ms> ms", both after the child was ended, its output handed over and the
    // failure logged. A callback that throws is logged and the run goes on.
    // When the stop event is set while the child runs, the child is left
    // running, not ended, its pid is logged and CServiceStoppingExc is
    // thrown; a child started after the event was set is awaited as ever.
    std::uint32_t Run(const std::wstring& arguments, const output_callback_t& callback, std::uint32_t timeoutMs) const;
    // With the runner's own time-out.
    std::uint32_t Run(const std::wstring& arguments, const output_callback_t& callback) const;

    // How messages name the command: program, a blank, prefix and arguments.
    std::wstring GetCommandText(const std::wstring& arguments) const;

    const std::wstring& GetProgram() const { return program_; }
    const std::wstring& GetArgumentPrefix() const { return argumentPrefix_; }
    std::uint32_t GetTimeout() const { return timeoutMs_; }
    const win::win_handle_t* GetStopEvent() const { return stopEvent_; }

private:
    bool StopRequested() const;

    std::wstring program_;
    std::wstring argumentPrefix_;
    std::uint32_t timeoutMs_;
    const win::win_handle_t* stopEvent_;
};

}  // namespace toolssvc
