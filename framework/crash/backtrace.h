#pragma once
// The backtrace of a crash, written to the default log section: the
// exception, the module bases and the return addresses of the current stack.

#include <windows.h>

namespace crash {
namespace win32 {

// "Printing backtrace", the exception code and address when known, the
// executable's base, the framework module's base when it is another module,
// and up to 16 frames.
void LogBacktrace(const EXCEPTION_POINTERS* pointers);

// The base of the module holding the framework when that is not the
// executable (a shared library that links the framework).
void LogCurrentModuleBase();

}  // namespace win32
}  // namespace crash
