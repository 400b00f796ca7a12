#include "framework/strings/uuid_text.h"

#include "framework/strings/conversion.h"

#include <rpc.h>

namespace strings {

std::wstring UuidToWString(const GUID& id)
{
    RPC_WSTR text = nullptr;
    if (::UuidToStringW(const_cast<GUID*>(&id), &text) != RPC_S_OK || text == nullptr)
        return std::wstring();
    std::wstring result = L"{" + std::wstring(reinterpret_cast<const wchar_t*>(text)) + L"}";
    ::RpcStringFreeW(&text);
    return result;
}

std::string UuidToString(const GUID& id)
{
    return WideToAnsi(UuidToWString(id));
}

}  // namespace strings
