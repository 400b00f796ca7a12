#include "platform/system_modules.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace platform {

namespace {

std::atomic<bool> g_useStandIn{true};

bool HasStandIn(const std::string& module)
{
    return _stricmp(module.c_str(), "ntdll.dll") == 0 || _stricmp(module.c_str(), "advapi32.dll") == 0;
}

std::wstring OwnModulePath()
{
    HMODULE own = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&OwnModulePath), &own))
        return std::wstring();
    // A buffer that is too small gets a cut name and its full size back.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(own, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size())
            return std::wstring(path.data(), length);
        path.resize(path.size() * 2);
    }
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
    return result;
}

}  // namespace

const char* StandInFileName()
{
    return ZORVO_STAND_IN_MODULE;
}

std::string StandInModule()
{
    const std::wstring own = OwnModulePath();
    const std::size_t slash = own.find_last_of(L"\\/");
    // No path, no stand-in: a bare name would be searched for.
    if (slash == std::wstring::npos)
        return std::string();
    return Utf8(own.substr(0, slash + 1)) + StandInFileName();
}

std::string SystemModuleList(const std::string& systemModule)
{
    if (!g_useStandIn.load() || !HasStandIn(systemModule))
        return systemModule;
    const std::string standIn = StandInModule();
    return standIn.empty() ? systemModule : systemModule + ";" + standIn;
}

void UseStandInModule(bool use)
{
    g_useStandIn.store(use);
}

}  // namespace platform
