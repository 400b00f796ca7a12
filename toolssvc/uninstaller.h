#pragma once
// Starting the service's own removal once its work is done.

namespace toolssvc {

// Starts this program again with " -uninstall" and returns at once, without
// waiting for it. Throws when it cannot be started.
void StartUninstaller();

}  // namespace toolssvc
