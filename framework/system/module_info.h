#pragma once
// Where the running program lives and which version it is: the executable's
// module and path, and the version resource of a module file.
//
// Paths come back whole however long they are, without a long-path prefix.
// Every failure is an exc::win_sys_exc_t with the call's error code.

#include "framework/win/module.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win {

// GetModuleHandleW with no name.
HMODULE GetProcessModuleHandle();
// The executable with a release function that does nothing: the running image
// is never unloaded.
win_module_t GetProcessModule();
std::wstring GetExecutablePath();
// Full path of a loaded module (null: the executable). `failureText` is the
// message of the exception thrown when the system cannot give it.
std::wstring GetModulePath(HMODULE module, const char* failureText);

// The whole version resource of a file.
std::vector<std::uint8_t> ReadVersionResource(const std::wstring& path);
// The fixed version block of the file's version resource.
VS_FIXEDFILEINFO GetModuleFileVersion(const std::wstring& path);
// The "Comments" text of the language-neutral string table, else of the US
// English one; empty when neither has it.
std::wstring GetModuleComments(const std::wstring& path);
// "1.2.3.4": the two 16-bit halves of `mostSignificant`, then of
// `leastSignificant`, high half first.
std::wstring FormatFileVersion(std::uint32_t mostSignificant, std::uint32_t leastSignificant);

}  // namespace win
