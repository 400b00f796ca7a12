#pragma once
// One started child process of the service (netsh, ipconfig, reg, msiexec,
// ping, cmd.exe for batch files), with an optional pipe that captures its
// standard output and standard error together, split into lines.
//
// Used by one thread at a time; nothing here blocks except the waits.

#include "framework/win/handle.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace toolssvc {

// What CreateProcessW gets for a program and its arguments.
struct SProcessCommandLine {
    // Empty: none is given, and the system searches for the program named at
    // the head of the command line (the executable's own folder first).
    std::wstring applicationName;
    std::wstring commandLine;
};

// - no program: the arguments alone;
// - a program ending in ".bat" (case-sensitive): cmd.exe /C "<program>" <arguments>;
// - a program with a "\" or "/": that path is the application name and its
//   file name heads the command line;
// - else: the program, a blank and the arguments, found by the system's search.
SProcessCommandLine BuildProcessCommandLine(const std::wstring& program, const std::wstring& arguments);

class CSimpleProcess {
public:
    // What Wait returns while the child runs (STILL_ACTIVE).
    static constexpr std::uint32_t kStillActive = 259;
    // What Wait returns when the wait or the exit-code query failed; the
    // thread's last error then tells why.
    static constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;

    // Starts the child without a window, with the service's environment and,
    // unless `currentFolder` is given, its current folder. Throws
    // exc::win_sys_exc_t when the pipe or the process cannot be created.
    CSimpleProcess(const std::wstring& program, const std::wstring& arguments, bool captureOutput,
                   const std::wstring& currentFolder = std::wstring());
    // Ends a child that still runs (exit code 1); never throws.
    ~CSimpleProcess();

    CSimpleProcess(const CSimpleProcess&) = delete;
    CSimpleProcess& operator=(const CSimpleProcess&) = delete;
    // The source is left with no child, no pipe and no pending bytes.
    CSimpleProcess(CSimpleProcess&& other) noexcept;
    // Ends the target's own child first (exit code 1).
    CSimpleProcess& operator=(CSimpleProcess&& other) noexcept;

    // The exit code once the child has ended (the process handle is then
    // released), kStillActive while it runs, kWaitFailed when the wait fails.
    // A child that ended is told by IsRunning() turning false, not by the
    // value: its code may be 259 or 0xFFFFFFFF itself.
    std::uint32_t Wait(std::uint32_t milliseconds);
    // Asks the system to end the child; a failure is logged, never thrown.
    void Terminate(std::uint32_t exitCode);
    // Terminate, then wait up to 1000 ms; releases the process handle unless
    // the wait itself failed.
    void TerminateAndWait(std::uint32_t exitCode);
    // Lets the child run on by itself: its handles and the pipe are closed,
    // and it is neither waited for nor ended. IsRunning() is false afterwards.
    void Detach() noexcept;

    // The next complete output line without its line break (one CR before the
    // LF is dropped); after the child has ended, also a last line without LF.
    boost::optional<std::string> ReadLine();
    // The bytes the pipe holds now, read without blocking; nothing when it
    // holds none or cannot be read.
    boost::optional<std::string> ReadPipe();

    // True until a wait or a terminate-and-wait has seen the child end.
    bool IsRunning() const { return !process_.IsEmpty(); }
    std::uint32_t GetProcessId() const { return processId_; }

private:
    void Close() noexcept;

    std::uint32_t processId_ = 0;
    win::win_handle_t process_;
    win::win_handle_t pipe_;
    std::string pending_;
};

}  // namespace toolssvc
