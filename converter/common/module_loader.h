#pragma once
// Binding other libraries at run time: a module loaded by path or by plain
// name (the system's search order), and its exported functions by name.

#include "framework/win/module.h"

#include <windows.h>

#include <string>

namespace win {

// Logs "Loading module: <path>"; a failed load throws exc::win_sys_exc_t.
win_module_t LoadModule(const std::wstring& path);

// A missing export throws exc::win_sys_exc_t naming it and the module's path.
FARPROC GetModuleProc(const win_module_t& module, const std::string& name);

// The unload function of the modules LoadModule gives: a failing FreeLibrary
// is logged as a warning, never thrown. The name is in parentheses because
// windows.h defines FreeModule as a macro.
void(FreeModule)(HMODULE module) noexcept;

}  // namespace win
