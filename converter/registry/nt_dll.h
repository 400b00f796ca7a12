#pragma once
// ntdll.dll's counted-string functions, bound by name at run time because the
// library does not import them, and what rests on them.

#include "framework/win/module.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Windows {

class CNtDll {
public:
    using RtlCreateUnicodeStringFn = BOOLEAN(WINAPI*)(UNICODE_STRING*, const wchar_t*);
    using RtlFreeUnicodeStringFn = void(WINAPI*)(UNICODE_STRING*);
    using RtlHashUnicodeStringFn = LONG(WINAPI*)(const UNICODE_STRING*, BOOLEAN, ULONG, ULONG*);
    using RtlCompareUnicodeStringFn = LONG(WINAPI*)(const UNICODE_STRING*, const UNICODE_STRING*, BOOLEAN);

    // Made once, safely for concurrent first users. A failed binding throws
    // and leaves nothing behind: the next call tries again.
    static std::shared_ptr<CNtDll> Instance();

    // Unloads the module; never throws.
    ~CNtDll();

    CNtDll(const CNtDll&) = delete;
    CNtDll& operator=(const CNtDll&) = delete;

    RtlCreateUnicodeStringFn RtlCreateUnicodeString = nullptr;
    RtlFreeUnicodeStringFn RtlFreeUnicodeString = nullptr;
    RtlHashUnicodeStringFn RtlHashUnicodeString = nullptr;
    RtlCompareUnicodeStringFn RtlCompareUnicodeString = nullptr;

private:
    CNtDll();

    std::wstring name_;
    win::win_module_t module_;
};

// Case-insensitive, with the system's default algorithm. Null throws.
std::uint32_t HashUnicodeString(const UNICODE_STRING* value);

// A counted string that either borrows someone else's memory or owns a buffer
// an Rtl function allocated, which it frees at its end.
class CUnicodeString {
public:
    // Borrows `text`, which must outlive the object.
    static CUnicodeString Borrow(const wchar_t* text) noexcept;
    // Takes over a string that an Rtl function filled.
    static CUnicodeString Own(const UNICODE_STRING& value) noexcept;

    CUnicodeString(CUnicodeString&& other) noexcept;
    CUnicodeString& operator=(CUnicodeString&&) = delete;
    CUnicodeString(const CUnicodeString&) = delete;
    CUnicodeString& operator=(const CUnicodeString&) = delete;
    ~CUnicodeString();

    const UNICODE_STRING* Get() const noexcept { return &value_; }
    bool IsBorrowed() const noexcept { return borrowed_; }

private:
    CUnicodeString(const UNICODE_STRING& value, bool borrowed) noexcept;

    UNICODE_STRING value_;
    bool borrowed_;
};

}  // namespace Windows
