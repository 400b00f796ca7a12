#include "toolssvc/commands/command_factory.h"

#include "toolssvc/commands/config_adapters_command.h"

#include "framework/exc/exc_base.h"

#include <boost/make_shared.hpp>

namespace toolssvc {
namespace {

// Stands in for a command whose implementation is not part of the service
// yet: it fails when it runs, so the worker logs a warning that names it and
// goes on with the next command, and no run looks complete when it is not.
class CUnavailableCommand : public IZorvoToolsCommand {
public:
    explicit CUnavailableCommand(std::string name) : name_(std::move(name)) {}

    void Execute() override
    {
        throw exc::runtime_exc_t("The %1 command is not available in this build.", name_);
    }

private:
    std::string name_;
};

command_ptr_t Unavailable(const char* name)
{
    return boost::make_shared<CUnavailableCommand>(name);
}

class CCommandFactory : public ICommandFactory {
public:
    command_ptr_t CreateSetDefaultPolicyCommand(CCommandContext*, const SRunnerSettings&) override
    {
        return Unavailable("SAN policy");
    }

    command_ptr_t CreateConfigAdaptersCommand(CCommandContext* context, bool waitOnly) override
    {
        return CConfigAdaptersCommand::Create(*context, waitOnly);
    }

    command_ptr_t CreateInstallAzureToolsCommand(const std::wstring&, CCommandContext*, const SRunnerSettings&) override
    {
        return Unavailable("guest agent installation");
    }

    command_ptr_t CreateNotifyServersCommand(CCommandContext*) override
    {
        return Unavailable("server notification");
    }

    command_ptr_t CreatePingCommand(CCommandContext*) override { return Unavailable("ping"); }
};

}  // namespace

boost::shared_ptr<ICommandFactory> CreateCommandFactory()
{
    return boost::make_shared<CCommandFactory>();
}

}  // namespace toolssvc
