#pragma once
// The command-line modes that act on the installed service through the
// service control manager: start, stop, install and uninstall.

#include <cstdint>

namespace toolssvc {

// Runs one of kRunStart, kRunStop, kRunInstall and kRunUninstall and prints
// the success line of install and uninstall. Throws on failure.
void RunServiceControlMode(std::int32_t mode);

}  // namespace toolssvc
