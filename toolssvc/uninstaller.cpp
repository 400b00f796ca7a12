#include "toolssvc/uninstaller.h"

#include "framework/exc/exc_base.h"

namespace toolssvc {

// Self-removal needs the service installer and the child-process runner; until
// they are part of the service, asking for it fails visibly instead of
// pretending that the service went away.
void StartUninstaller()
{
    throw exc::runtime_exc_t("Starting the uninstaller is not available in this build.");
}

}  // namespace toolssvc
