#pragma once
// Where a system function is looked up. Wine lacks a few functions of ntdll.dll
// and advapi32.dll that the converter hooks; a stand-in module of this build
// exports them. Lists name the system library first and the stand-in second,
// and users take the first module that exports a function, so on Windows,
// where the system library has them all, the stand-in is never loaded.
//
// The stand-in is named by its full path in the folder of the module that
// holds this code: the converter's DLL, or a test program that links the
// converter itself. A bare name would let the loader take a file of that name
// from the program's folder, the current folder or the PATH.

#include <string>

namespace platform {

// File name of the stand-in module, without a folder.
const char* StandInFileName();

// Full path (UTF-8) of the stand-in beside the module that holds this code.
std::string StandInModule();

// "ntdll.dll" or "advapi32.dll" (any letter case) followed by ";" and the
// stand-in's full path; any other library alone.
std::string SystemModuleList(const std::string& systemModule);

// Tests turn the stand-in off to see how a missing function fails.
void UseStandInModule(bool use);

}  // namespace platform
