#include "converter/registry/windows_registry_handler.h"

#include "converter/common/library_log.h"
#include "converter/registry/api_hooker.h"
#include "converter/registry/registry_detours.h"
#include "framework/format/format.h"
#include "platform/system_modules.h"

namespace Windows {

namespace {

constexpr const char* kModule = "advapi32.dll";

// How long the handler's end waits for calls still inside its detours (a
// host callback may block) before it removes the hooks anyway.
constexpr DWORD kDrainMilliseconds = 10000;

}  // namespace

CWindowsRegistryHandler::CWindowsRegistryHandler()
{
    CLibraryLog::Instance().Info("[WindowsRegistryHandler] Installing Windows Registry handler");
    try {
        Install();
    } catch (const std::exception& e) {
        CLibraryLog::Instance().Error("Failed to install Windows Registry handler", e);
        hooks_.clear();
        throw;
    }
}

void CWindowsRegistryHandler::Install()
{
    for (const detail::intercepted_function_t& function : detail::InterceptedFunctions()) {
        Common::CApiHooker::Instance();
        CLibraryLog::Instance().Detail(
            strings::Format("[WinApi] Hooking [%1!%2] function call", kModule, function.name));
        auto hook = std::make_shared<APIHook>(platform::SystemModuleList(kModule), function.name, function.detour);
        function.original->store(hook->GetTrampoline());
        hooks_.push_back(std::move(hook));
    }
}

// Hooks are removed only once no call runs in their detours any more: a call
// that returned into a removed trampoline would run freed code.
CWindowsRegistryHandler::~CWindowsRegistryHandler()
{
    try {
        CLibraryLog::Instance().Info("[WindowsRegistryHandler] Uninstalling Windows Registry handler");
        {
            const std::lock_guard<std::mutex> hold(CallbackMutex());
            for (const auto& hook : hooks_) {
                try {
                    hook->Disable();
                } catch (const std::exception&) {
                    // Removal below restores the code all the same.
                }
            }
            enabled_.store(false);
        }
        if (!detail::WaitForDetours(kDrainMilliseconds))
            CLibraryLog::Instance().Warning(
                "[WindowsRegistryHandler] Registry calls are still running in the handler; removing its hooks");
    } catch (...) {
    }
    hooks_.clear();
}

void CWindowsRegistryHandler::Enable(bool enable)
{
    if (enabled_.load() == enable)
        return;
    const std::lock_guard<std::mutex> hold(CallbackMutex());
    if (enabled_.load() != enable)
        SwitchHooks(enable);
}

void CWindowsRegistryHandler::SwitchHooks(bool enable)
{
    for (const auto& hook : hooks_) {
        if (enable)
            hook->Enable();
        else
            hook->Disable();
    }
    enabled_.store(enable);
}

}  // namespace Windows
