/*
 * Runs the ping step: it reads the interval, duration and from-all-addresses flag from the restore
 * specification and starts one `ping -t` child per valid destination, or per destination and
 * matching local address, through CPingProcessPool. It then polls the children every 200 ms and
 * logs their output until the deadline passes, none is still running, or the stop event fires.
 * Each CPingProcess wraps one CSimpleProcess. The destructors of both the process and the pool end
 * any child still running with code 1, while Execute ends the survivors of a completed poll with
 * code 0.
 */
#include "toolssvc/commands/ping_command.h"

#include "toolssvc/commands/netsh_values.h"
#include "toolssvc/log_text.h"
#include "toolssvc/service_values.h"

#include "framework/format/format.h"
#include "framework/logging/trace.h"
#include "framework/net/address_text.h"
#include "framework/strings/conversion.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <exception>

namespace toolssvc {
namespace {

// The value used for an unset interval and for an unset duration alike, in seconds.
constexpr std::int32_t kDefaultSetting = 1;
// A duration of 0 or less: practically without end (21 days).
constexpr std::int64_t kEndlessDurationSec = 1814400;
// The pause between poll rounds, which is also how long each round waits on the stop event.
constexpr std::uint32_t kPollMs = 200;
// How long Stop waits after terminating a child before it forces the end.
constexpr std::uint32_t kExitWaitMs = 1000;

// Strips spaces, CR, LF, tab and vertical tab from both ends, so "  Reply from x\r\n" becomes
// "Reply from x". An all-blank line gives an empty string, which LogOutput skips.
std::string Trim(const std::string& text)
{
    const char* const blanks = " \r\n\t\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Accepts only ASCII letters, digits, dots and hyphens, so no blank, quote or slash can reach the
// command line. A leading '-' is refused because ping would read it as an option, and any
// non-ASCII wide character fails.
bool IsHostName(const std::wstring& text)
{
    if (text.empty() || text.front() == L'-')
        return false;
    return std::all_of(text.begin(), text.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
               c == L'-';
    });
}

// Returns a copy, so an absent address list reads as empty and Execute skips the whole step.
std::vector<std::wstring> Destinations(const CPingSpec& spec)
{
    return spec.addresses ? *spec.addresses : std::vector<std::wstring>();
}

}  // namespace

std::int32_t PingEchoTimeoutMs(std::int32_t intervalSec)
{
    // An interval of 5 s gives 5000 ms. An interval of 3000000 s would give 3000000000, which is
    // clamped to 2147483647 so the int32 cast cannot wrap.
    if (intervalSec < 1)
        return 0;
    const std::int64_t ms = static_cast<std::int64_t>(intervalSec) * 1000;
    return static_cast<std::int32_t>(std::min<std::int64_t>(ms, 2147483647));
}

std::wstring BuildPingCommandLine(const std::wstring& destination, const std::wstring& source,
                                  std::int32_t echoTimeoutMs)
{
    // The destination is appended unquoted, so it must be checked first; the pool does this
    // through IsValidPingDestination.
    std::wstring commandLine = L"ping " + destination;
    if (!source.empty())
        commandLine += L" -S " + source;
    // -t keeps ping running until it is terminated, so the time limit comes from Poll and not from
    // a reply count.
    commandLine += L" -t";
    if (echoTimeoutMs > 0)
        commandLine += L" -w " + std::to_wstring(echoTimeoutMs);
    return commandLine;
}

bool IsValidPingDestination(const std::wstring& destination)
{
    return IsAddressOfFamily(destination, AF_INET) || IsAddressOfFamily(destination, AF_INET6) ||
           IsScopedIpv6Address(destination) || IsHostName(destination);
}

CPingProcess::CPingProcess(const std::wstring& destination, const std::wstring& source, std::int32_t echoTimeoutMs)
    : process_(std::wstring(), BuildPingCommandLine(destination, source, echoTimeoutMs), true)
{
    // The command line is built a second time only for the log; it matches the process's line
    // because the inputs are the same.
    ToolsLog().Info(strings::Format("\"{}\" has been started with pid {}.",
                                    Utf8(BuildPingCommandLine(destination, source, echoTimeoutMs)),
                                    process_.GetProcessId()));
}

CPingProcess::~CPingProcess()
{
    // No exception may leave the destructor, so Stop's failures are logged instead. Exit code 1
    // marks a child ended early, unlike the 0 Execute uses after a full run.
    try {
        if (process_.IsRunning())
            Stop(1);
    } catch (const std::exception& e) {
        ToolsLog().Error("Failed to perform CPingProcess destruction.", e);
    }
}

std::uint32_t CPingProcess::WaitAndLogExit(std::uint32_t milliseconds)
{
    const std::uint32_t result = process_.Wait(milliseconds);
    // While the child still runs, the wait's result is returned as is and nothing is logged, so
    // Poll can compare it with kStillActive.
    if (process_.IsRunning())
        return result;
    // The remaining output is drained before the exit line, so the log reads in order.
    LogOutput();
    ToolsLog().Info(strings::Format("Ping process with pid {} exited with code {}.", process_.GetProcessId(),
                                    static_cast<std::int32_t>(result)));
    return result;
}

void CPingProcess::LogOutput()
{
    // Reads until ReadLine has no complete line left. This is called every poll round, so output
    // is logged while the child is still running.
    while (const boost::optional<std::string> line = process_.ReadLine()) {
        const std::string text = Trim(*line);
        if (!text.empty())
            ToolsLog().Info(strings::Format("[{}]: {}", process_.GetProcessId(), text));
    }
}

void CPingProcess::Stop(std::uint32_t exitCode)
{
    // Terminates first, then gives the child up to kExitWaitMs to end so its last output and exit
    // code get logged. Only if it still runs after that is TerminateAndWait used.
    process_.Terminate(exitCode);
    WaitAndLogExit(kExitWaitMs);
    if (process_.IsRunning()) {
        LogOutput();
        process_.TerminateAndWait(exitCode);
    }
}

CPingProcessPool::CPingProcessPool(const std::vector<std::wstring>& destinations, std::int32_t echoTimeoutMs,
                                   bool fromAllAddresses, const local_addresses_provider_t& localAddresses)
{
    // Stays empty without fromAllAddresses, so the reserve below keeps one slot per destination.
    std::vector<io::net::local_address_t> locals;
    if (fromAllAddresses)
        locals = localAddresses ? localAddresses() : io::net::GetLocalAddresses();
    // With 2 destinations and 3 local addresses this reserves 6 slots. With no local addresses,
    // max(1, …) still reserves one per destination.
    processes_.reserve(destinations.size() * std::max<std::size_t>(1, locals.size()));
    for (const std::wstring& destination : destinations) {
        if (!IsValidPingDestination(destination)) {
            ToolsLog().Warning(strings::Format("Invalid ping destination is skipped: [%1].", Utf8(destination)));
            continue;
        }
        if (!fromAllAddresses) {
            processes_.emplace_back(destination, std::wstring(), echoTimeoutMs);
            continue;
        }
        // The destination's family picks the local sources: an IPv6 literal uses IPv6 locals, and
        // anything else (IPv4 or host name) uses IPv4 ones. A destination with no local address of
        // its family gets no process.
        const std::int32_t kind = io::net::IsIPv6Address(Utf8(destination)) ? io::net::local_address_t::kIPv6
                                                                            : io::net::local_address_t::kIPv4;
        for (const io::net::local_address_t& local : locals)
            if (local.kind == kind)
                processes_.emplace_back(destination, strings::Utf8ToWideNoThrow(local.address), echoTimeoutMs);
    }
}

CPingProcessPool::~CPingProcessPool()
{
    try {
        // Stopping before clearing lets each running child end through Stop, with its output and
        // exit logged.
        StopAll(1);
        processes_.clear();
    } catch (const std::exception& e) {
        ToolsLog().Error("Failed to perform CPingProcessPool destruction.", e);
    }
}

void CPingProcessPool::StopAll(std::uint32_t exitCode)
{
    for (CPingProcess& process : processes_)
        if (process.IsRunning())
            process.Stop(exitCode);
}

boost::shared_ptr<CPingCommand> CPingCommand::Create(CCommandContext& context)
{
    // The constructor is private, so commands exist only behind a shared_ptr.
    return boost::shared_ptr<CPingCommand>(new CPingCommand(context));
}

CPingCommand::CPingCommand(CCommandContext& context) : context_(context) {}

void CPingCommand::Execute()
{
    logging::trace_t trace(ToolsLog(), "---->Pinging hosts");
    const boost::optional<CPingSpec>& spec = context_.spec.ping;
    // A missing ping section or an empty address list ends the trace silently rather than as a
    // failure.
    if (!spec || Destinations(*spec).empty()) {
        ToolsLog().Warning("Skipping ping hosts: no address found");
        trace.EndSilently();
        return;
    }
    const std::int32_t interval = spec->IntervalSec.value_or(kDefaultSetting);
    // RetryCount is used as the duration in seconds, and Poll turns it into a deadline.
    const std::int32_t duration = spec->RetryCount.value_or(kDefaultSetting);
    const bool fromAll = spec->PingFromAllAddresses.value_or(false);
    ToolsLog().Info("Ping parameters:");
    ToolsLog().Info(strings::Format("  Package timeout, sec:    {}", interval));
    ToolsLog().Info(strings::Format("  Command duration, sec:   {}",
                                    duration > 0 ? std::to_string(duration) : std::string("infinite")));
    ToolsLog().Info(strings::Format("  Ping From All Addresses: {}", fromAll ? "true" : "false"));
    // If starting a child throws partway, the vector built so far is destroyed and each
    // CPingProcess destructor ends its child.
    CPingProcessPool pool(Destinations(*spec), PingEchoTimeoutMs(interval), fromAll, localAddresses_);
    // A duration of 30 gives a 30 s deadline. A duration of 0 or less uses kEndlessDurationSec
    // instead.
    Poll(pool, duration > 0 ? duration : kEndlessDurationSec);
    // Ending them with code 0: the time is over, which is no failure.
    pool.StopAll(0);
    trace.Done();
}

void CPingCommand::Poll(CPingProcessPool& pool, std::int64_t durationSec)
{
    // steady_clock is used so a change to the system clock cannot shorten or stretch the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(durationSec);
    // An empty pool, where every destination was skipped, returns at once.
    while (std::chrono::steady_clock::now() < deadline && !pool.Processes().empty()) {
        bool anyRunning = false;
        for (CPingProcess& process : pool.Processes()) {
            if (!process.IsRunning())
                continue;
            // A wait of 0 only checks the child. An ended child has its exit logged here once,
            // because later rounds skip children that are no longer running.
            const std::uint32_t result = process.WaitAndLogExit(0);
            process.LogOutput();
            // A child counts as running only if both its state and the wait say so. When none
            // does, the loop ends early instead of waiting out the deadline.
            if (process.IsRunning() && result == CSimpleProcess::kStillActive)
                anyRunning = true;
        }
        // The stop event serves as the pause between rounds, so a stop request ends polling within
        // one round.
        if (!anyRunning || StopRequested(kPollMs))
            return;
    }
}

bool CPingCommand::StopRequested(std::uint32_t milliseconds) const
{
    // Without a stop event the pause is a plain sleep, and only the deadline or the children
    // ending can stop polling.
    if (context_.stopEvent.IsEmpty()) {
        ::Sleep(milliseconds);
        return false;
    }
    return ::WaitForSingleObject(context_.stopEvent.Get(), milliseconds) == WAIT_OBJECT_0;
}

}  // namespace toolssvc
