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

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"burst" && argc == 5)
        return Burst(argv[2], argv[3], std::wcstol(argv[4], nullptr, 10));
    if (mode == L"unload")
        return Unload();
    std::fprintf(stderr, "usage: converter_host burst <log> <mutex> <count> | unload\n");
    return 2;
}
