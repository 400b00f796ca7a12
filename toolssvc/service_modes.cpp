#include "toolssvc/service_modes.h"

#include "toolssvc/run_mode.h"

#include "framework/exc/exc_base.h"

#include <cstdio>
#include <string>

namespace toolssvc {
namespace {

const char* ModeWord(std::int32_t mode)
{
    switch (mode) {
    case kRunStart:
        return "start";
    case kRunStop:
        return "stop";
    case kRunInstall:
        return "install";
    case kRunUninstall:
        return "uninstall";
    default:
        return "unknown";
    }
}

}  // namespace

// Installing, removing, starting and stopping the service need the service
// control wrappers, which the service does not carry yet. Until it does each
// of these modes says so on the console and fails, rather than printing a
// success line for work that was never done.
void RunServiceControlMode(std::int32_t mode)
{
    const std::string text = std::string("Run mode [") + ModeWord(mode) + "] is not available in this build.";
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    throw exc::runtime_exc_t(text);
}

}  // namespace toolssvc
