#pragma once
// GUID text: braced, lowercase 8-4-4-4-12.

#include <windows.h>

#include <string>

namespace strings {

std::wstring UuidToWString(const GUID& id);
std::string UuidToString(const GUID& id);

}  // namespace strings
