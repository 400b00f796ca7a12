// A host of the converter library as the product's host is: it loads the DLL
// from its own folder, knows the exports only by name, frees what they return
// with SysFreeString and CoTaskMemFree, and hands over a logger object of its
// own whose interface has only pure virtual methods.
//
//   converter_host burst <log path> <mutex name> <count>
//       logs <count> failure records to the shared log file.
//   converter_host unload
//       connects its logger, then unloads the library and reports whether
//       the library called the logger during the unload.
//   converter_host unload-handler <key path under HKCU>
//       registers a callback with interception enabled, writes a value under
//       the key, unloads the library with its handle still live, writes
//       again and reports the callback's calls and references.
//   converter_host intercept <library path> <current folder> <PATH folder> <key path under HKCU>
//       with that current folder and that folder first on the PATH, loads
//       the library by its path, registers a callback with interception
//       enabled, writes a value under the key, destroys the handle, unloads
//       the library and reports the callback's calls.
//   converter_host load-by-name <module name> <current folder> <PATH folder>
//       with that current folder and PATH, loads a module by its bare name.
//
// Exit code 0 on success; any other code names the failing step.

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The host's own declaration of the logger interface.
struct IHostLogger : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPath(BSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLineTerminator(BSTR* terminator) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSize(unsigned long long* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const char* record) = 0;
};

class HostLogger : public IHostLogger {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Called(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return Called(--references); }
    HRESULT STDMETHODCALLTYPE GetPath(BSTR* path) override
    {
        *path = ::SysAllocString(L"host-log");
        return Called(S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetLineTerminator(BSTR* terminator) override
    {
        *terminator = ::SysAllocString(L"\r\n");
        return Called(S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetSize(unsigned long long* size) override
    {
        *size = 0;
        return Called(S_OK);
    }
    HRESULT STDMETHODCALLTYPE Write(const char*) override
    {
        ++records;
        return Called(S_OK);
    }

    long references = 1;
    int records = 0;
    bool unloading = false;
    int callsWhileUnloading = 0;

private:
    template <typename T>
    T Called(T result)
    {
        if (unloading)
            ++callsWhileUnloading;
        return result;
    }
};

// The host's own declaration of the registry callback interface: 14 methods
// after IUnknown's, each taking the function id, key and key path first.
struct IHostRegistryCallback : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnBeforeCreateKey(int, HKEY, BSTR, BSTR, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterCreateKey(int, HKEY, BSTR, BSTR, void*, LONG) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeDeleteKey(int, HKEY, BSTR, BSTR, DWORD) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterDeleteKey(int, HKEY, BSTR, BSTR, DWORD, LONG) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeDeleteValue(int, HKEY, BSTR, BSTR, BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterDeleteValue(int, HKEY, BSTR, BSTR, BSTR, LONG) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeFlushKey(int, HKEY, BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterFlushKey(int, HKEY, BSTR, LONG) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeRenameKey(int, HKEY, BSTR, BSTR, BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterRenameKey(int, HKEY, BSTR, BSTR, BSTR, LONG) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeSetValue(int, HKEY, BSTR, BSTR, BSTR, DWORD, const void*, DWORD) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterSetValue(int, HKEY, BSTR, BSTR, BSTR, DWORD, const void*, DWORD, LONG) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeSetKeySecurity(int, HKEY, BSTR, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterSetKeySecurity(int, HKEY, BSTR, void*, LONG) = 0;
};

// Counts the set-value reports; everything else is only accepted.
class HostRegistryCallback : public IHostRegistryCallback {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE OnBeforeCreateKey(int, HKEY, BSTR, BSTR, void*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnAfterCreateKey(int, HKEY, BSTR, BSTR, void*, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnBeforeDeleteKey(int, HKEY, BSTR, BSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnAfterDeleteKey(int, HKEY, BSTR, BSTR, DWORD, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnBeforeDeleteValue(int, HKEY, BSTR, BSTR, BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnAfterDeleteValue(int, HKEY, BSTR, BSTR, BSTR, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnBeforeFlushKey(int, HKEY, BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnAfterFlushKey(int, HKEY, BSTR, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnBeforeRenameKey(int, HKEY, BSTR, BSTR, BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnAfterRenameKey(int, HKEY, BSTR, BSTR, BSTR, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnBeforeSetValue(int, HKEY, BSTR, BSTR, BSTR, DWORD, const void*, DWORD) override
    {
        ++setValues;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnAfterSetValue(int, HKEY, BSTR, BSTR, BSTR, DWORD, const void*, DWORD, LONG) override
    {
        ++setValues;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnBeforeSetKeySecurity(int, HKEY, BSTR, void*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnAfterSetKeySecurity(int, HKEY, BSTR, void*, LONG) override { return S_OK; }

    long references = 1;
    int setValues = 0;
};

using GetProtocol_t = int (*)(std::uint32_t*);
using GetPath_t = int (*)(BSTR*);
using GetLastError_t = wchar_t* (*)();
using Initialize_t = int (*)(const wchar_t*, const wchar_t*);
using Connect_t = int (*)(IHostLogger*);

std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

HMODULE LoadConverter()
{
    return ::LoadLibraryW((OwnFolder() + L"\\CInterop.ZorvoPlatformConverter.dll").c_str());
}

template <typename F>
F Export(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The thread's last error as the host reads it: the text, freed by the host.
std::wstring TakeLastError(HMODULE module)
{
    wchar_t* text = Export<GetLastError_t>(module, "CCommon_GetLastError")();
    if (text == nullptr)
        return L"<null>";
    std::wstring copy = text;
    ::CoTaskMemFree(text);
    return copy;
}

int Burst(const wchar_t* logPath, const wchar_t* mutexName, int count)
{
    const HMODULE module = LoadConverter();
    if (module == nullptr)
        return 10;
    if (Export<Initialize_t>(module, "CLog_Initialize")(logPath, mutexName) != 0)
        return 11;
    const auto getProtocol = Export<GetProtocol_t>(module, "CLibrary_GetProtocol");
    for (int i = 0; i < count; ++i) {
        if (getProtocol(nullptr) != 1)
            return 12;
    }
    if (TakeLastError(module) != L"Invalid pValue pointer.")
        return 13;
    return ::FreeLibrary(module) ? 0 : 14;
}

int Unload()
{
    const HMODULE module = LoadConverter();
    if (module == nullptr)
        return 20;
    HostLogger logger;
    if (Export<Connect_t>(module, "CLog_Connect")(&logger) != 0)
        return 21;
    std::uint32_t protocol = 0;
    Export<GetProtocol_t>(module, "CLibrary_GetProtocol")(&protocol);
    Export<GetProtocol_t>(module, "CLibrary_GetProtocol")(nullptr);
    BSTR path = nullptr;
    if (Export<GetPath_t>(module, "CLibrary_GetPath")(&path) != 0)
        return 22;
    ::SysFreeString(path);
    TakeLastError(module);
    const int recordsBefore = logger.records;

    logger.unloading = true;
    const BOOL freed = ::FreeLibrary(module);
    logger.unloading = false;
    std::printf("protocol=%u records=%d references=%ld calls-during-unload=%d\n", protocol, recordsBefore,
                logger.references, logger.callsWhileUnloading);
    std::fflush(stdout);
    return freed ? 0 : 23;
}

using HandlerCreate_t = void* (*)();
using HandlerEnable_t = int (*)(void*, BOOL);
using HandlerSetCallback_t = int (*)(void*, IHostRegistryCallback*, std::int32_t*);

LONG WriteValue(HKEY key)
{
    const DWORD data = 1;
    return ::RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
}

int UnloadHandler(const wchar_t* keyPath)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return 30;
    const HMODULE module = LoadConverter();
    if (module == nullptr)
        return 31;
    void* const handle = Export<HandlerCreate_t>(module, "CWindowsRegistryHandler_Create")();
    if (handle == nullptr)
        return 32;
    HostRegistryCallback callback;
    std::int32_t cookie = 0;
    if (Export<HandlerEnable_t>(module, "CWindowsRegistryHandler_Enable")(handle, TRUE) != 0 ||
        Export<HandlerSetCallback_t>(module, "CWindowsRegistryHandler_SetCallback")(handle, &callback, &cookie) != 0)
        return 33;
    if (WriteValue(key) != ERROR_SUCCESS)
        return 34;
    const int reportsBefore = callback.setValues;

    if (!::FreeLibrary(module))
        return 35;
    // The hooks went with the library: the call runs unreported.
    if (WriteValue(key) != ERROR_SUCCESS)
        return 36;
    ::RegCloseKey(key);
    std::printf("reports=%d reports-after-unload=%d references=%ld\n", reportsBefore,
                callback.setValues - reportsBefore, callback.references);
    std::fflush(stdout);
    return 0;
}

using HandlerDestroy_t = int (*)(void*);

// The places a bare module name is searched for besides the program's folder.
bool PlantSearchFolders(const wchar_t* currentFolder, const wchar_t* pathFolder)
{
    std::wstring path = pathFolder;
    const DWORD length = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (length > 0) {
        std::wstring old(length, L'\0');
        old.resize(::GetEnvironmentVariableW(L"PATH", &old[0], length));
        path += L";" + old;
    }
    return ::SetCurrentDirectoryW(currentFolder) && ::SetEnvironmentVariableW(L"PATH", path.c_str());
}

int Intercept(const wchar_t* libraryPath, const wchar_t* currentFolder, const wchar_t* pathFolder,
              const wchar_t* keyPath)
{
    if (!PlantSearchFolders(currentFolder, pathFolder))
        return 40;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return 41;
    const HMODULE module = ::LoadLibraryW(libraryPath);
    if (module == nullptr)
        return 42;
    void* const handle = Export<HandlerCreate_t>(module, "CWindowsRegistryHandler_Create")();
    if (handle == nullptr) {
        std::printf("%ls\n", TakeLastError(module).c_str());
        return 43;
    }
    HostRegistryCallback callback;
    std::int32_t cookie = 0;
    if (Export<HandlerEnable_t>(module, "CWindowsRegistryHandler_Enable")(handle, TRUE) != 0 ||
        Export<HandlerSetCallback_t>(module, "CWindowsRegistryHandler_SetCallback")(handle, &callback, &cookie) != 0)
        return 44;
    if (WriteValue(key) != ERROR_SUCCESS)
        return 45;
    ::RegCloseKey(key);
    if (Export<HandlerDestroy_t>(module, "CCommon_Destroy")(handle) != 0)
        return 46;
    if (!::FreeLibrary(module))
        return 47;
    std::printf("reports=%d\n", callback.setValues);
    std::fflush(stdout);
    return 0;
}

int LoadByName(const wchar_t* name, const wchar_t* currentFolder, const wchar_t* pathFolder)
{
    if (!PlantSearchFolders(currentFolder, pathFolder))
        return 50;
    return ::LoadLibraryW(name) != nullptr ? 0 : 51;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"burst" && argc == 5)
        return Burst(argv[2], argv[3], std::wcstol(argv[4], nullptr, 10));
    if (mode == L"unload")
        return Unload();
    if (mode == L"unload-handler" && argc == 3)
        return UnloadHandler(argv[2]);
    if (mode == L"intercept" && argc == 6)
        return Intercept(argv[2], argv[3], argv[4], argv[5]);
    if (mode == L"load-by-name" && argc == 5)
        return LoadByName(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: converter_host burst <log> <mutex> <count> | unload | unload-handler <key> | "
                 "intercept <library> <current> <path> <key> | load-by-name <module> <current> <path>\n");
    return 2;
}
