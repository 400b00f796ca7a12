#pragma once
// The one path from a failed Win32 call to an exception: right after the call
// fails, throw exc::win_sys_exc_t with a line of context and the error code.
//
//   if (!::SetEvent(event))
//       win::ThrowLastError("SetEvent() function call failed.");
//
// The code is read before anything else runs: building the context text may
// itself change the thread's last error.

#include <cstdint>
#include <string>

namespace win {

// Throws exc::win_sys_exc_t with the context and the calling thread's last error.
[[noreturn]] void ThrowLastError(const char* context);
// The same with a context built from a "%1" or "{}" format and one argument,
// formatted after the code has been read.
[[noreturn]] void ThrowLastError(const char* format, const std::string& argument);

// For calls that return their error code instead of setting the last error,
// as the registry functions do.
[[noreturn]] void ThrowError(const std::string& context, std::uint32_t code);

}  // namespace win
