/*
 * Builds an exception for a failed native call. Its messages are added in a fixed order: the
 * status as an unsigned decimal, the Win32 error text that ntdll's RtlNtStatusToDosError maps the
 * status to, and the caller's text.
 */
#include "converter/nt_status_exc.h"

#include "framework/exc/win_sys_exc.h"

#include <boost/make_shared.hpp>

#include <windows.h>

namespace exc {
namespace {

using status_to_error_t = ULONG(WINAPI*)(LONG status);

std::string StatusText(std::int32_t status)
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto convert = ntdll ? reinterpret_cast<status_to_error_t>(
                                     reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")))
                               : nullptr;
    // Gives empty text when ntdll or its export cannot be found.
    return convert ? GetWin32ErrorText(convert(status)) : std::string();
}

}  // namespace

CNtStatusExc::CNtStatusExc(const std::string& text, std::int32_t status) : status_(status)
{
    // The cast shows a negative status such as -1073741823 as 3221225473.
    AddMessage("NT status code: " + std::to_string(static_cast<std::uint32_t>(status)));
    AddMessage(StatusText(status));
    AddMessage(text);
}

boost::shared_ptr<exc_base_t> CNtStatusExc::Clone() const
{
    return boost::make_shared<CNtStatusExc>(*this);
}

void CNtStatusExc::Rethrow() const
{
    throw *this;
}

}  // namespace exc
