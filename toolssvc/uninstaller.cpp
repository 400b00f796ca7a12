#include "toolssvc/uninstaller.h"

#include "toolssvc/service_values.h"
#include "toolssvc/simple_process.h"

#include "framework/logging/trace.h"
#include "framework/system/module_info.h"

namespace toolssvc {

// The child outlives this process: the service reports itself stopped right
// after, and the child then stops and deletes it.
void StartUninstaller()
{
    logging::trace_t trace(ToolsLog(), "Starting uninstaller.");
    CSimpleProcess uninstaller(win::GetExecutablePath(), L" -uninstall", false);
    uninstaller.Detach();
    trace.EndSilently();
}

}  // namespace toolssvc
