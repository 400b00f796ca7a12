/*
 * Supplies the service's commands through the ICommandFactory interface, and CreateCommandFactory
 * returns the implementation defined here. Commands that run an outside program get a
 * CCommandRunner built from the given settings and tied to the context's stop event. Each command
 * is bound to the context it is given.
 */
#include "toolssvc/commands/command_factory.h"

#include "toolssvc/commands/config_adapters_command.h"
#include "toolssvc/commands/notify_servers_command.h"
#include "toolssvc/commands/ping_command.h"
#include "toolssvc/commands/system_commands.h"

#include <boost/make_shared.hpp>

namespace toolssvc {
namespace {

// The runner watches the context's stop event, so a stop does not wait for the program.
CCommandRunner Runner(const SRunnerSettings& settings, const CCommandContext& context)
{
    // Takes the address of the context's own stopEvent, so the runner sees a stop set later on
    // that context; the context must therefore outlive the runner.
    return CCommandRunner(settings.program, settings.argumentPrefix, settings.timeoutMs, &context.stopEvent);
}

class CCommandFactory : public ICommandFactory {
public:
    command_ptr_t CreateSetDefaultPolicyCommand(CCommandContext* context, const SRunnerSettings& reg) override
    {
        return boost::make_shared<CSetDefaultPolicyCommand>(*context, Runner(reg, *context));
    }

    command_ptr_t CreateConfigAdaptersCommand(CCommandContext* context, bool waitOnly) override
    {
        return CConfigAdaptersCommand::Create(*context, waitOnly);
    }

    command_ptr_t CreateInstallAzureToolsCommand(const std::wstring& packageName, CCommandContext* context,
                                                 const SRunnerSettings& msiexec) override
    {
        // The runner is built from the msiexec settings, and the package name goes to the command
        // separately.
        return boost::make_shared<CInstallAzureToolsCommand>(packageName, *context, Runner(msiexec, *context));
    }

    command_ptr_t CreateNotifyServersCommand(CCommandContext* context) override
    {
        // No runner here: the notification and ping commands get only the context.
        return boost::make_shared<CNotifyServersCommand>(*context);
    }

    command_ptr_t CreatePingCommand(CCommandContext* context) override { return CPingCommand::Create(*context); }
};

}  // namespace

boost::shared_ptr<ICommandFactory> CreateCommandFactory()
{
    return boost::make_shared<CCommandFactory>();
}

}  // namespace toolssvc
