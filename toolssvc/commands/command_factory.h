#pragma once
// Where the service's command list gets its commands. The service asks for
// each command in list order with the parameters it chose; tests put a
// recording factory in place of the real one.

#include "toolssvc/command.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace toolssvc {

// One outside program run to its end: the program, the text put in front of
// every argument text, and the time-out of a run.
struct SRunnerSettings {
    std::wstring program;
    std::wstring argumentPrefix;
    std::uint32_t timeoutMs = 0;
};

inline bool operator==(const SRunnerSettings& a, const SRunnerSettings& b)
{
    return a.program == b.program && a.argumentPrefix == b.argumentPrefix && a.timeoutMs == b.timeoutMs;
}

// Every command keeps the context pointer; the context outlives the commands.
class ICommandFactory {
public:
    virtual ~ICommandFactory() = default;

    // The SAN policy, set through `reg`.
    virtual command_ptr_t CreateSetDefaultPolicyCommand(CCommandContext* context, const SRunnerSettings& reg) = 0;
    // The adapter wait and, unless waitOnly, the re-configuration of the adapters.
    virtual command_ptr_t CreateConfigAdaptersCommand(CCommandContext* context, bool waitOnly) = 0;
    // The guest agent package, installed through `msiexec`.
    virtual command_ptr_t CreateInstallAzureToolsCommand(const std::wstring& packageName, CCommandContext* context,
                                                         const SRunnerSettings& msiexec) = 0;
    virtual command_ptr_t CreateNotifyServersCommand(CCommandContext* context) = 0;
    virtual command_ptr_t CreatePingCommand(CCommandContext* context) = 0;
};

// The factory of the service's real commands.
boost::shared_ptr<ICommandFactory> CreateCommandFactory();

}  // namespace toolssvc
