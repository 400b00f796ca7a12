#pragma once
// GUID text: braced, lowercase 8-4-4-4-12.

#include <windows.h>
#include <rpc.h>

#include <string>

// rpc.h maps these names to its own W functions under UNICODE, which would
// rename ours in every file that includes both; the framework calls the W
// functions by their full names.
#undef UuidToString
#undef UuidFromString

namespace strings {

std::wstring UuidToWString(const GUID& id);
std::string UuidToString(const GUID& id);

// Accepts the 8-4-4-4-12 form in either case, with or without the braces (at
// most one removed at each end). Throws exc::win_sys_exc_t with the RPC status
// on failure; `id` is changed only on success.
void UuidFromString(const std::wstring& text, GUID& id);

}  // namespace strings
