/*
 * Copies wide texts into memory the host frees: AllocateBstr throws on overflow or a failed
 * allocation, while ToCoTaskMemString reports failure by returning null.
 */
#include "converter/capi/host_memory.h"

#include "converter/common/com_exc.h"

#include <objbase.h>

#include <cstring>
#include <limits>

namespace capi {

BSTR AllocateBstr(const std::wstring& text)
{
    // Refuses any length whose byte count would not fit in a UINT before SysAllocStringLen is
    // called.
    if (text.size() > std::numeric_limits<UINT>::max() / sizeof(wchar_t))
        throw exc::com_exc_t(E_OUTOFMEMORY);
    const BSTR value = ::SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    if (value == nullptr)
        throw exc::com_exc_t(E_OUTOFMEMORY);
    return value;
}

wchar_t* ToCoTaskMemString(const std::wstring& text) noexcept
{
    // The + 1 copies the terminating NUL that c_str() guarantees, so the host receives a
    // terminated string.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

}  // namespace capi
