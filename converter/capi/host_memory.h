#pragma once
// Texts handed to the host in memory that the host frees: BSTRs (freed with
// SysFreeString) and task memory (freed with CoTaskMemFree).

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace capi {

// A new BSTR; a failed allocation throws exc::com_exc_t with E_OUTOFMEMORY.
BSTR AllocateBstr(const std::wstring& text);

// The text with its NUL in task memory; null when the allocation fails.
wchar_t* ToCoTaskMemString(const std::wstring& text) noexcept;

}  // namespace capi
