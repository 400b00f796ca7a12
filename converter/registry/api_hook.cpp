/*
 * Installs a MinHook hook on one exported function of a system library. The constructor splits the
 * candidate module list and rejects any unsafe name, then takes the function's address from the
 * first module that exports it and creates the hook through MinHook. A module is freed only if
 * this object loaded it itself, either when construction fails or in the destructor.
 */
#include "converter/registry/api_hook.h"

#include "converter/registry/minhook_exc.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"

#include <cctype>
#include <cstdint>

namespace {

// Keeps empty parts. For example, "a;;b" gives "a", "", "b", and an empty string gives one empty
// name, which CheckModuleNames then rejects.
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

bool IsBareName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

// A drive path needs more than the three characters of a root, so "C:\" alone is refused. A path
// starting with two backslashes needs at least one further character.
bool IsFullPath(const std::string& name)
{
    const bool drive =
        name.size() > 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' && name[2] == '\\';
    return drive || (name.size() > 2 && name.compare(0, 2, "\\\\") == 0);
}

// Only two kinds of name are taken: a system library's bare file name, which
// is looked for in the system folder alone, and a full path. Any other name
// would be searched for in folders that others can write to.
void CheckModuleNames(const std::vector<std::string>& modules)
{
    for (const std::string& module : modules) {
        if (!IsBareName(module) && !IsFullPath(module))
            throw exc::runtime_exc_t("Module name '%1' is neither the file name of a system library nor a full path.",
                                     module);
    }
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // A return of MAX_PATH or more is the size the buffer would need, so it is treated as a
    // failure, as is zero.
    if (length == 0 || length >= MAX_PATH)
        throw exc::win_sys_exc_t("Failed to get the system folder.", ::GetLastError());
    return std::wstring(folder, length);
}

std::wstring ModulePath(const std::string& module)
{
    return IsBareName(module) ? SystemFolder() + L"\\" + strings::Utf8ToWide(module) : strings::Utf8ToWide(module);
}

std::string AddressText(const void* address)
{
    return strings::ToHexString(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
}

}  // namespace

APIHook::APIHook(const std::string& modules, const std::string& function, void* detour)
{
    try {
        const std::vector<std::string> names = SplitModules(modules);
        CheckModuleNames(names);
        Resolve(names, function);
        // No candidate module exported the function.
        if (!target_)
            throw exc::runtime_exc_t("Failed to retrieve the address of the function from libraries: '%1'", modules);
        Create(detour);
    } catch (const std::exception& e) {
        // A constructor that throws never reaches the destructor, so a module loaded during
        // resolution has to be freed here.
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
    const std::wstring path = ModulePath(module);
    HMODULE handle = ::GetModuleHandleW(path.c_str());
    if (!handle) {
        handle = ::LoadLibraryW(path.c_str());
        if (!handle) {
            logging::DefaultSection().Warning(exc::win_sys_exc_t("Failed to load library.", ::GetLastError()));
            return false;
        }
        // Keeps at most one self-loaded module, the one the hook will use.
        ReleaseModule();
        module_ = handle;
    }
    target_ = reinterpret_cast<void*>(::GetProcAddress(handle, function.c_str()));
    if (target_)
        return true;
    logging::DefaultSection().Warning(
        exc::win_sys_exc_t("Failed to retrieve the address of the function.", ::GetLastError()));
    // A module that was already loaded by someone else is left loaded.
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
    // Cleared after freeing, so a second call does nothing.
    module_ = nullptr;
}
