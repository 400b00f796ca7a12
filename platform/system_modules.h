#pragma once
// Where a system function is looked up. Wine lacks a few functions of ntdll.dll
// and advapi32.dll that the converter hooks; a stand-in module of this build
// exports them. Lists name the system library first and the stand-in second,
// and users take the first module that exports a function, so on Windows,
// where the system library has them all, the stand-in is never loaded.

#include <string>

namespace platform {

// File name of the stand-in module, which must lie beside the executable.
const char* StandInModule();

// "ntdll.dll" or "advapi32.dll" (any letter case) followed by ";" and the
// stand-in; any other library alone.
std::string SystemModuleList(const std::string& systemModule);

// Tests turn the stand-in off to see how a missing function fails.
void UseStandInModule(bool use);

}  // namespace platform
