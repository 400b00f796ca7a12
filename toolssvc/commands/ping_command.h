#pragma once
// The last command of the list: keeps `ping` running towards the addresses of
// the restore specification for a while, one child per destination (or per
// destination and local source address), and logs their replies. The
// children end when the time is over, when all have ended by themselves or
// when the service is asked to stop.

#include "toolssvc/command.h"
#include "toolssvc/simple_process.h"

#include "framework/net/adapter_addresses.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace toolssvc {

using local_addresses_provider_t = std::function<std::vector<io::net::local_address_t>()>;

// The echo time-out in ms of an interval in seconds: 0 (no time-out option)
// below 1 s, and never past 2147483647.
std::int32_t PingEchoTimeoutMs(std::int32_t intervalSec);
// "ping <destination>[ -S <source>] -t[ -w <ms>]"; no -w for 0 or less.
std::wstring BuildPingCommandLine(const std::wstring& destination, const std::wstring& source,
                                  std::int32_t echoTimeoutMs);
// An IPv4 or IPv6 address (IPv6 also with its zone, "fe80::1%12"), or a host
// name of letters, digits, "." and "-" that does not begin with "-": the text
// goes onto a command line, where anything else could add options.
bool IsValidPingDestination(const std::wstring& destination);

class CPingProcess {
public:
    // Starts the child; throws what starting a process throws.
    CPingProcess(const std::wstring& destination, const std::wstring& source, std::int32_t echoTimeoutMs);
    // Ends a child that still runs (exit code 1); never throws.
    ~CPingProcess();
    CPingProcess(CPingProcess&&) noexcept = default;
    CPingProcess& operator=(CPingProcess&&) = delete;
    CPingProcess(const CPingProcess&) = delete;
    CPingProcess& operator=(const CPingProcess&) = delete;

    // The wait's result; once the child has ended its last output and its
    // exit are logged and its exit code returned.
    std::uint32_t WaitAndLogExit(std::uint32_t milliseconds);
    // Every complete output line available now, trimmed; blank ones are not logged.
    void LogOutput();
    // Terminate, wait up to 1000 ms, and end it for good when it still runs.
    void Stop(std::uint32_t exitCode);

    bool IsRunning() const { return process_.IsRunning(); }
    std::uint32_t GetProcessId() const { return process_.GetProcessId(); }

private:
    CSimpleProcess process_;
};

class CPingProcessPool {
public:
    // Starts one process per destination, or with `fromAllAddresses` one per
    // destination and local address of its family. A destination that is no
    // address or host name is skipped with a warning.
    CPingProcessPool(const std::vector<std::wstring>& destinations, std::int32_t echoTimeoutMs, bool fromAllAddresses,
                     const local_addresses_provider_t& localAddresses);
    // Stops whatever still runs (exit code 1); never throws.
    ~CPingProcessPool();
    CPingProcessPool(const CPingProcessPool&) = delete;
    CPingProcessPool& operator=(const CPingProcessPool&) = delete;

    void StopAll(std::uint32_t exitCode);
    std::vector<CPingProcess>& Processes() { return processes_; }

private:
    std::vector<CPingProcess> processes_;
};

class CPingCommand : public IZorvoToolsCommand {
public:
    // The context outlives the command.
    static boost::shared_ptr<CPingCommand> Create(CCommandContext& context);

    // Throws when a ping child cannot be started; those already started are ended.
    void Execute() override;

    // Seam of the tests: the guest's live addresses unless set.
    void SetLocalAddressesProvider(local_addresses_provider_t provider) { localAddresses_ = std::move(provider); }

private:
    explicit CPingCommand(CCommandContext& context);

    // Until the deadline, all children ended or a stop request.
    void Poll(CPingProcessPool& pool, std::int64_t durationSec);
    bool StopRequested(std::uint32_t milliseconds) const;

    CCommandContext& context_;
    local_addresses_provider_t localAddresses_;
};

}  // namespace toolssvc
