/*
 * Loads spinf.dll from the system folder once per process and binds its two exports, logging both
 * the load and the unload. Instance builds the object under a mutex on first use and keeps it in a
 * static shared pointer. CreateInstance loads the module first and then binds each export by name.
 * If any step throws, no instance is stored, so the next call starts over.
 */
#include "converter/infsetup/spinf_dll.h"

#include "converter/common/library_log.h"
#include "converter/common/module_loader.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"

#include <mutex>
#include <vector>

namespace Windows {

const wchar_t CSpInfDll::Name[] = L"spinf.dll";

namespace {

std::wstring SystemFolderPath(const wchar_t* name)
{
    // GetSystemDirectoryW returns 0 on failure. When the buffer is too small, it returns the size
    // it needs, so a length of at least the buffer size means the path would be cut short.
    std::vector<wchar_t> folder(MAX_PATH + 1);
    const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0 || length >= folder.size())
        throw exc::win_sys_exc_t("Failed to get the system folder.", ::GetLastError());
    return std::wstring(folder.data(), length) + L"\\" + name;
}

template <typename F>
F Bind(const win::win_module_t& module, const char* name)
{
    // The cast goes through void* to turn the found address into the function pointer type F.
    return reinterpret_cast<F>(reinterpret_cast<void*>(win::GetModuleProc(module, name)));
}

std::string NameText()
{
    return strings::WideToUtf8(CSpInfDll::Name);
}

}  // namespace

std::shared_ptr<CSpInfDll> CSpInfDll::CreateInstance()
{
    // This uses plain new because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<CSpInfDll> dll(new CSpInfDll());
    dll->Module = win::LoadModule(SystemFolderPath(Name));
    CLibraryLog::Instance().Detail(strings::FormatPositional("[WinApi] Loading \"%1\" dynamic library", NameText()));
    dll->SpInfLineFromContext = Bind<line_from_context_t>(dll->Module, "SpInfLineFromContext");
    dll->SpInfGetField = Bind<get_field_t>(dll->Module, "SpInfGetField");
    return dll;
}

std::shared_ptr<CSpInfDll> CSpInfDll::Instance()
{
    // Not std::call_once: a failed creation must leave the next use to try again.
    static std::mutex lock;
    static std::shared_ptr<CSpInfDll> instance;
    std::lock_guard<std::mutex> guard(lock);
    if (!instance)
        instance = CreateInstance();
    return instance;
}

CSpInfDll::~CSpInfDll()
{
    // The destructor must not throw, so a failure to log the unload is swallowed.
    try {
        CLibraryLog::Instance().Detail(
            strings::FormatPositional("[WinApi] Unloading \"%1\" dynamic library", NameText()));
    } catch (...) {
    }
}

}  // namespace Windows
