#include "platform/system_modules.h"

#include <atomic>
#include <cstring>

namespace platform {

namespace {

std::atomic<bool> g_useStandIn{true};

bool HasStandIn(const std::string& module)
{
    return _stricmp(module.c_str(), "ntdll.dll") == 0 || _stricmp(module.c_str(), "advapi32.dll") == 0;
}

}  // namespace

const char* StandInModule()
{
    return ZORVO_STAND_IN_MODULE;
}

std::string SystemModuleList(const std::string& systemModule)
{
    if (!g_useStandIn.load() || !HasStandIn(systemModule))
        return systemModule;
    return systemModule + ";" + StandInModule();
}

void UseStandInModule(bool use)
{
    g_useStandIn.store(use);
}

}  // namespace platform
