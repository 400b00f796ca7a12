#pragma once
// The logger object a host may hand to the library: a COM-style interface
// (IUnknown first), so a managed host can implement it.

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

#include <cstdint>

struct ILibraryLogger : public IUnknown {
    // A text the library uses as its log's path in messages.
    virtual HRESULT STDMETHODCALLTYPE GetPath(BSTR* path) = 0;
    // The text that ends each line.
    virtual HRESULT STDMETHODCALLTYPE GetLineTerminator(BSTR* terminator) = 0;
    // The host log's size in bytes; the value arrives preset to 0.
    virtual HRESULT STDMETHODCALLTYPE GetSize(std::uint64_t* size) = 0;
    // One record: the finished lines of one log entry, NUL-terminated.
    virtual HRESULT STDMETHODCALLTYPE Write(const char* record) = 0;
};
