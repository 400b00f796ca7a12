#pragma once
// The process-wide binding to spinf.dll, which gives the key of an INF line
// as the file spells it. It is loaded from the system folder only: a library
// of that name planted beside the host must never run in it.

#include "framework/win/module.h"

#include <windows.h>
#include <setupapi.h>

#include <memory>

namespace Windows {

class CSpInfDll {
public:
    using line_from_context_t = void*(WINAPI*)(const INFCONTEXT* context);
    using get_field_t = const wchar_t*(WINAPI*)(void* inf, void* line, UINT field, UINT first, UINT second);

    static const wchar_t Name[];

    // Loads the library on first use; a failed load is retried by the next use.
    static std::shared_ptr<CSpInfDll> Instance();
    ~CSpInfDll();
    CSpInfDll(const CSpInfDll&) = delete;
    CSpInfDll& operator=(const CSpInfDll&) = delete;

    line_from_context_t SpInfLineFromContext = nullptr;
    get_field_t SpInfGetField = nullptr;

private:
    CSpInfDll() = default;
    static std::shared_ptr<CSpInfDll> CreateInstance();

    win::win_module_t Module;
};

}  // namespace Windows
