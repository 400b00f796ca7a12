/*
 * Loads the converter DLL once from the test program folder and resolves each export by name into
 * a function-pointer member, so tests call the library the way a host would. It also provides
 * helpers that copy, and then free, strings the library hands out. A global test environment calls
 * the Initialize export through the same single instance before any test runs.
 */
#include "converter_dll.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <oleauto.h>

#include <stdexcept>
#include <vector>

namespace test {
namespace {

// Before any test the library gets a receiver that drops everything: without
// one, the log would keep every record for the first receiver a test sets.
class library_log_environment_t : public ::testing::Environment {
public:
    // Empty file and mutex names give the receiver that drops everything. It is set through the
    // same instance that every test later uses.
    void SetUp() override { converter_dll_t::Instance().Initialize(L"", L""); }
};

::testing::Environment* const libraryLogEnvironment =
    ::testing::AddGlobalTestEnvironment(new library_log_environment_t);

}  // namespace

// A function-local static is built on the first call, and construction of it is thread-safe. The
// same object, with its module handle, then lives until the process ends.
converter_dll_t& converter_dll_t::Instance()
{
    static converter_dll_t dll;
    return dll;
}

converter_dll_t::converter_dll_t()
    : module_(::LoadLibraryW((TestProgramFolder() + L"\\CInterop.ZorvoPlatformConverter.dll").c_str()))
{
    // A failed load throws with the Win32 error code, so no member is ever resolved against a null
    // module.
    if (module_ == nullptr)
        throw std::runtime_error("cannot load the converter DLL: " + std::to_string(::GetLastError()));
    // Each member's type comes from the export's declaration, so a signature change shows up at
    // compile time. An export missing from the DLL leaves its member null rather than failing
    // here.
    Destroy = Get<decltype(Destroy)>("CCommon_Destroy");
    GetLastError = Get<decltype(GetLastError)>("CCommon_GetLastError");
    GetPath = Get<decltype(GetPath)>("CLibrary_GetPath");
    GetProtocol = Get<decltype(GetProtocol)>("CLibrary_GetProtocol");
    GetVersion = Get<decltype(GetVersion)>("CLibrary_GetVersion");
    Connect = Get<decltype(Connect)>("CLog_Connect");
    GetLevel = Get<decltype(GetLevel)>("CLog_GetLevel");
    Initialize = Get<decltype(Initialize)>("CLog_Initialize");
    SetLevel = Get<decltype(SetLevel)>("CLog_SetLevel");
    CreateHvNic = Get<decltype(CreateHvNic)>("CWindowsPlatformConverter_CreateHvNic");
    StageHvNic = Get<decltype(StageHvNic)>("CWindowsPlatformConverter_StageHvNic");
    HandlerCreate = Get<decltype(HandlerCreate)>("CWindowsRegistryHandler_Create");
    HandlerEnable = Get<decltype(HandlerEnable)>("CWindowsRegistryHandler_Enable");
    HandlerIsEnabled = Get<decltype(HandlerIsEnabled)>("CWindowsRegistryHandler_IsEnabled");
    HandlerRemoveCallback = Get<decltype(HandlerRemoveCallback)>("CWindowsRegistryHandler_RemoveCallback");
    HandlerSetCallback = Get<decltype(HandlerSetCallback)>("CWindowsRegistryHandler_SetCallback");
    QueryKeyName = Get<decltype(QueryKeyName)>("CWindowsRegistry_QueryKeyName");
}

std::wstring converter_dll_t::Path() const
{
    // The path is rebuilt from the folder rather than asked of the module, so it names the file
    // that was meant to be loaded.
    return TestProgramFolder() + L"\\CInterop.ZorvoPlatformConverter.dll";
}

std::wstring converter_dll_t::TakeLastError() const
{
    // The text is allocated with task memory, which the caller frees with CoTaskMemFree once the
    // copy has been made.
    wchar_t* text = GetLastError();
    if (text == nullptr)
        return L"<null>";
    std::wstring copy = text;
    ::CoTaskMemFree(text);
    return copy;
}

std::wstring TakeBstr(BSTR& value)
{
    // SysStringLen keeps the exact length, including any embedded nulls. A null BSTR gives the
    // "<null>" marker and is still passed to SysFreeString, which accepts null.
    std::wstring text = value ? std::wstring(value, ::SysStringLen(value)) : L"<null>";
    ::SysFreeString(value);
    // Clearing the caller's variable lets the same BSTR be reused as an out-parameter and prevents
    // a second free.
    value = nullptr;
    return text;
}

std::string Narrow(const std::wstring& text)
{
    // The first call passes no buffer and gets the byte count; the second fills a string of
    // exactly that size. An empty input gives 0 and so an empty result.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &narrow[0], size, nullptr, nullptr);
    return narrow;
}

}  // namespace test
