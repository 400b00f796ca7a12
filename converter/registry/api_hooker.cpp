/*
 * Keeps the MinHook engine initialised for as long as the shared token exists. Instance
 * initialises the engine on its first call and returns the same token on every call; the
 * destructor uninitialises the engine and logs a failure instead of throwing it.
 */
#include "converter/registry/api_hooker.h"

#include "converter/common/library_log.h"
#include "converter/registry/minhook_exc.h"
#include "platform/minhook/minhook.h"

namespace Common {

std::shared_ptr<CApiHooker> CApiHooker::Instance()
{
    // Destroyed with the library's statics, which uninitialises the engine.
    static const std::shared_ptr<CApiHooker> token = [] {
        CLibraryLog::Instance().Detail("[WinApi] Installing WinAPI redirection");
        // An engine that someone else initialised already serves as well.
        const MH_STATUS status = MH_Initialize();
        if (status != MH_OK && status != MH_ERROR_ALREADY_INITIALIZED)
            throw exc::CMinHookExc("Failed to initialize MinHook library.", status);
        // If the lambda throws, the static stays uninitialised, and the next call to Instance runs
        // the lambda again.
        return std::make_shared<CApiHooker>();
    }();
    return token;
}

CApiHooker::~CApiHooker()
{
    CLibraryLog::Instance().Info("[WinApi] Uninstalling WinAPI redirection");
    try {
        const MH_STATUS status = MH_Uninitialize();
        if (status != MH_OK)
            throw exc::CMinHookExc("Failed to uninitialize MinHook library.", status);
    } catch (const std::exception& e) {
        CLibraryLog::Instance().Error("Failed to uninstall WinAPI redirection", e);
    }
}

}  // namespace Common
