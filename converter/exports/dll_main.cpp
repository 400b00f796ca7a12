// The library entry point: keeps the library's own module for the path and
// version answers, and lets go of the host's logger before unload.

#include "converter/capi/library_info.h"
#include "converter/log/host_log.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH: capi::SetLibraryInstance(instance); break;
    case DLL_PROCESS_DETACH:
        // Under the loader lock, before the library's objects are destroyed:
        // a host logger must not be called from here on.
        Log::AbandonHostLoggers();
        capi::SetLibraryInstance(nullptr);
        break;
    default: break;
    }
    return TRUE;
}
