#pragma once
// The built converter DLL, loaded once per test process from the folder of the
// test programs, with its exports looked up by name as a host does.

#include "converter/exports/exports.h"

#include <windows.h>

#include <string>

namespace test {

class converter_dll_t {
public:
    static converter_dll_t& Instance();

    HMODULE Module() const { return module_; }
    std::wstring Path() const;

    template <typename F>
    F Get(const char* name) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    }

    // CCommon_GetLastError as a host uses it: the text, with the task memory
    // freed; "<null>" when the export gave null.
    std::wstring TakeLastError() const;

    decltype(&CCommon_Destroy) Destroy;
    decltype(&CCommon_GetLastError) GetLastError;
    decltype(&CLibrary_GetPath) GetPath;
    decltype(&CLibrary_GetProtocol) GetProtocol;
    decltype(&CLibrary_GetVersion) GetVersion;
    decltype(&CLog_Connect) Connect;
    decltype(&CLog_GetLevel) GetLevel;
    decltype(&CLog_Initialize) Initialize;
    decltype(&CLog_SetLevel) SetLevel;
    decltype(&CWindowsPlatformConverter_CreateHvNic) CreateHvNic;
    decltype(&CWindowsPlatformConverter_StageHvNic) StageHvNic;
    decltype(&CWindowsRegistryHandler_Create) HandlerCreate;
    decltype(&CWindowsRegistryHandler_Enable) HandlerEnable;
    decltype(&CWindowsRegistryHandler_IsEnabled) HandlerIsEnabled;
    decltype(&CWindowsRegistryHandler_RemoveCallback) HandlerRemoveCallback;
    decltype(&CWindowsRegistryHandler_SetCallback) HandlerSetCallback;
    decltype(&CWindowsRegistry_QueryKeyName) QueryKeyName;

private:
    converter_dll_t();

    HMODULE module_;
};

// A BSTR out-parameter's text, freed as the host frees it.
std::wstring TakeBstr(BSTR& value);

// A wide text for failure messages: UTF-8.
std::string Narrow(const std::wstring& text);

}  // namespace test
