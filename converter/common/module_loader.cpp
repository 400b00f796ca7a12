/*
 * Loads a module by path into a holder that unloads it with FreeModule, and looks up its exports
 * by name. Each failed load or lookup becomes an exc::win_sys_exc_t that carries the GetLastError
 * code, while a failed unload is only logged as a warning.
 */
#include "converter/common/module_loader.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"

namespace win {

win_module_t LoadModule(const std::wstring& path)
{
    logging::DefaultSection().Info(strings::Format("Loading module: %1", strings::WideToAnsiNoThrow(path)));
    // Copied first: once the module is loaded nothing may throw before the
    // holder owns it.
    std::wstring kept(path);
    const HMODULE module = ::LoadLibraryW(path.c_str());
    if (module == nullptr) {
        // Read at once, before the message is built, because building it could overwrite the
        // thread's last error.
        const DWORD error = ::GetLastError();
        throw exc::win_sys_exc_t("Dynamic library cannot be loaded. Path to library: [%1].",
                                 strings::WideToUtf8NoThrow(path), error);
    }
    // The holder gets FreeModule as its unloader, so destroying the holder calls FreeLibrary on
    // the handle.
    return win_module_t(&FreeModule, module, std::move(kept));
}

FARPROC GetModuleProc(const win_module_t& module, const std::string& name)
{
    const FARPROC proc = ::GetProcAddress(module.GetHandle(), name.c_str());
    if (proc == nullptr) {
        const DWORD error = ::GetLastError();
        throw exc::win_sys_exc_t(
            "Cannot get address to an exported function. Procedure name: [%1]. Path to library: [%2].", name,
            strings::WideToUtf8NoThrow(module.GetPath()), error);
    }
    return proc;
}

void(FreeModule)(HMODULE module) noexcept
{
    if (::FreeLibrary(module))
        return;
    const DWORD error = ::GetLastError();
    // Formatting or logging may throw, and an exception leaving a noexcept function would
    // terminate the process.
    try {
        logging::DefaultSection().Warning(strings::Format(
            "Failed to FreeLibrary: %1, %2", static_cast<unsigned long>(error), exc::GetWin32ErrorText(error)));
    } catch (...) {
    }
}

}  // namespace win
