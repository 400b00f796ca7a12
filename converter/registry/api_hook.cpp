#include "converter/registry/api_hook.h"

#include "converter/registry/minhook_exc.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/hex_text.h"

#include <cstdint>

namespace {

std::vector<std::string> SplitModules(const std::string& modules)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = modules.find(';', start);
        names.push_back(modules.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return names;
        start = end + 1;
    }
}

std::string AddressText(const void* address)
{
    return strings::ToHexString(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
}

}  // namespace

APIHook::APIHook(const std::string& modules, const std::string& function, void* detour)
{
    try {
        Resolve(SplitModules(modules), function);
        if (!target_)
            throw exc::runtime_exc_t("Failed to retrieve the address of the function from libraries: '%1'", modules);
        Create(detour);
    } catch (const std::exception& e) {
        ReleaseModule();
        exc::RethrowWithMessage("Failed to initialize the hook. Module: '%1', function: '%2'.", modules, function, e);
    }
}

APIHook::~APIHook()
{
    const MH_STATUS status = MH_RemoveHook(target_);
    if (status != MH_OK)
        logging::DefaultSection().Error(exc::CMinHookExc("Failed to remove the hook.", status));
    ReleaseModule();
}

void APIHook::Resolve(const std::vector<std::string>& modules, const std::string& function)
{
    for (const std::string& module : modules) {
        if (ResolveIn(module, function))
            return;
    }
}

// A module that is already loaded is used as it is; one that this hook loads
// is kept only if it exports the function.
bool APIHook::ResolveIn(const std::string& module, const std::string& function)
{
    HMODULE handle = ::GetModuleHandleA(module.c_str());
    if (!handle) {
        handle = ::LoadLibraryA(module.c_str());
        if (!handle) {
            logging::DefaultSection().Warning(exc::win_sys_exc_t("Failed to load library.", ::GetLastError()));
            return false;
        }
        ReleaseModule();
        module_ = handle;
    }
    target_ = reinterpret_cast<void*>(::GetProcAddress(handle, function.c_str()));
    if (target_)
        return true;
    logging::DefaultSection().Warning(
        exc::win_sys_exc_t("Failed to retrieve the address of the function.", ::GetLastError()));
    if (module_ == handle)
        ReleaseModule();
    return false;
}

void APIHook::Create(void* detour)
{
    if (!target_)
        throw exc::CZorvoInternalError("The address of the original function cannot be null.");
    if (!detour)
        throw exc::CZorvoInternalError("The address of the hook function cannot be null.");
    const MH_STATUS status = MH_CreateHook(target_, detour, &trampoline_);
    if (status != MH_OK)
        throw exc::CMinHookExc("Failed to create the hook.", status);
}

void APIHook::Enable()
{
    const MH_STATUS status = MH_EnableHook(target_);
    if (status != MH_OK && status != MH_ERROR_ENABLED)
        throw exc::CMinHookExc(strings::Format("Failed to enable hook %1.", AddressText(target_)), status);
}

void APIHook::Disable()
{
    const MH_STATUS status = MH_DisableHook(target_);
    if (status != MH_OK && status != MH_ERROR_DISABLED)
        throw exc::CMinHookExc(strings::Format("Failed to disable hook %1.", AddressText(target_)), status);
}

void APIHook::ReleaseModule() noexcept
{
    if (!module_)
        return;
    if (!::FreeLibrary(module_))
        logging::DefaultSection().Error(exc::win_sys_exc_t("Failed to unload library.", ::GetLastError()));
    module_ = nullptr;
}
