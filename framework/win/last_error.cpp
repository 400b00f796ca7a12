#include "framework/win/last_error.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"

#include <windows.h>

namespace win {

void ThrowLastError(const char* context)
{
    const DWORD code = ::GetLastError();
    throw exc::win_sys_exc_t(context ? std::string(context) : std::string(), code);
}

void ThrowLastError(const char* format, const std::string& argument)
{
    const DWORD code = ::GetLastError();
    throw exc::win_sys_exc_t(strings::Format(format, argument), code);
}

void ThrowError(const std::string& context, std::uint32_t code)
{
    throw exc::win_sys_exc_t(context, code);
}

}  // namespace win
