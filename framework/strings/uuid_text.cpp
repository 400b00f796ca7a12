#include "framework/strings/uuid_text.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "framework/win/unique_resource.h"

namespace strings {
namespace {

std::wstring WithoutBraces(std::wstring text)
{
    if (text.size() < 2)
        return text;
    if (text.front() == L'{')
        text.erase(0, 1);
    if (!text.empty() && text.back() == L'}')
        text.pop_back();
    return text;
}

RPC_STATUS ParseUuid(std::wstring text, GUID& id)
{
    // The system stops at a zero and may read an empty text as the nil GUID;
    // neither is a GUID text.
    if (text.empty() || text.find(L'\0') != std::wstring::npos)
        return RPC_S_INVALID_STRING_UUID;
    return ::UuidFromStringW(reinterpret_cast<RPC_WSTR>(&text[0]), &id);
}

}  // namespace

std::wstring UuidToWString(const GUID& id)
{
    win::rpc_string_t text;
    if (::UuidToStringW(const_cast<GUID*>(&id), text.Put()) != RPC_S_OK || !text)
        return std::wstring();
    return L"{" + std::wstring(reinterpret_cast<const wchar_t*>(text.Get())) + L"}";
}

std::string UuidToString(const GUID& id)
{
    return WideToAnsi(UuidToWString(id));
}

void UuidFromString(const std::wstring& text, GUID& id)
{
    GUID parsed;
    const RPC_STATUS status = ParseUuid(WithoutBraces(text), parsed);
    if (status != RPC_S_OK)
        throw exc::win_sys_exc_t(Format("Failed to convert string [%1] to UUID.", WideToAnsiNoThrow(text)),
                                 static_cast<std::uint32_t>(status));
    id = parsed;
}

}  // namespace strings
