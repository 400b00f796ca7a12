/*
 * Routes a service control mode to the installer calls. For install and uninstall it writes one
 * success line to standard output once the call has returned.
 */
#include "toolssvc/service_modes.h"

#include "toolssvc/run_mode.h"
#include "toolssvc/service_installer.h"
#include "toolssvc/service_values.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/conversion.h"

#include <cstdio>
#include <string>

namespace toolssvc {
namespace {

// No line end: callers may read the line as the program's whole output.
void PrintSuccess(const char* done)
{
    // For install the line reads "Service <name> was successfully installed.".
    const std::string line = "Service " + strings::WideToUtf8NoThrow(kServiceName) + " was successfully " + done + ".";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

void RunServiceControlMode(std::int32_t mode)
{
    switch (mode) {
    case kRunStart: StartInstalledService(kServiceName); return;
    case kRunStop: StopInstalledService(kServiceName); return;
    case kRunInstall:
        InstallService(GetServiceConfig());
        // Printed only when InstallService returned; a throw skips it.
        PrintSuccess("installed");
        return;
    case kRunUninstall:
        UninstallService(kServiceName);
        PrintSuccess("uninstalled");
        return;
    // Reached for kRunAsService, kRunDebug or any other value.
    default: throw exc::runtime_exc_t("Unknown run mode: " + std::to_string(mode));
    }
}

}  // namespace toolssvc
