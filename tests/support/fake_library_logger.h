#pragma once
// A host logger object for tests: it records what the library calls, and its
// answers can be set to fail.

#include "converter/common/library_logger.h"

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace test {

class fake_library_logger_t : public ILibraryLogger {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (id != IID_IUnknown)
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE GetPath(BSTR* out) override
    {
        ++calls;
        *out = path == nullptr ? nullptr : ::SysAllocString(path);
        return pathResult;
    }
    HRESULT STDMETHODCALLTYPE GetLineTerminator(BSTR* out) override
    {
        ++calls;
        *out = ::SysAllocString(terminator);
        return terminatorResult;
    }
    HRESULT STDMETHODCALLTYPE GetSize(std::uint64_t* out) override
    {
        ++calls;
        *out = size;
        return sizeResult;
    }
    HRESULT STDMETHODCALLTYPE Write(const char* record) override
    {
        ++calls;
        std::lock_guard<std::mutex> hold(lock);
        records.push_back(record);
        return writeResult;
    }

    std::vector<std::string> Records()
    {
        std::lock_guard<std::mutex> hold(lock);
        return records;
    }
    std::string Text()
    {
        std::string text;
        for (const auto& record : Records())
            text += record;
        return text;
    }

    // The test's own reference is the first.
    std::atomic<long> references{1};
    std::atomic<int> calls{0};
    const wchar_t* path = L"host.log";
    const wchar_t* terminator = L"\n";
    std::uint64_t size = 0;
    HRESULT pathResult = S_OK;
    HRESULT terminatorResult = S_OK;
    HRESULT sizeResult = S_OK;
    HRESULT writeResult = S_OK;

private:
    std::mutex lock;
    std::vector<std::string> records;
};

}  // namespace test
