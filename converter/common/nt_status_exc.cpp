/*
 * Turns an NTSTATUS into an HRESULT through ntdll's mapper, which is looked up at run time, and
 * turns the HRESULT into message text. CNtStatusExc stacks three messages: the decimal status,
 * that text and the caller's text.
 */
#include "converter/common/nt_status_exc.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/strings/number_text.h"

#include <boost/make_shared.hpp>

#include <windows.h>

#include <cstdio>

namespace exc {
namespace {

using RtlNtStatusToDosError_t = ULONG(WINAPI*)(LONG status);

RtlNtStatusToDosError_t FindStatusMapper()
{
    // GetModuleHandleW only finds an ntdll already loaded in the process and takes no reference,
    // so nothing is freed here; the lookup repeats on every call.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return nullptr;
    return reinterpret_cast<RtlNtStatusToDosError_t>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
}

}  // namespace

std::int32_t NtStatusToHresult(std::int32_t status)
{
    const RtlNtStatusToDosError_t mapper = FindStatusMapper();
    if (mapper == nullptr)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(status) | 0x10000000u);
    const auto code = static_cast<LONG>(mapper(status));
    // Zero and negative results pass through unchanged; a positive code keeps its low 16 bits
    // under 0x80070000, so 5 becomes 0x80070005.
    if (code <= 0)
        return code;
    return static_cast<std::int32_t>(0x80070000u | (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

std::string HresultText(std::int32_t hresult)
{
    const auto code = static_cast<std::uint32_t>(hresult);
    std::wstring text = SystemMessageText(code);
    if (!text.empty() && text.back() == L'\n') {
        text.pop_back();
        if (!text.empty() && text.back() == L'\r')
            text.pop_back();
    }
    if (!text.empty())
        return strings::WideToUtf8NoThrow(text);
    char fallback[64];
    // When the system has no text, codes 0x80040201 through 0x8004FFFF count from 0x80040200, so
    // 0x80040205 gives "IDispatch error #5".
    if (code >= 0x80040201u && code <= 0x8004FFFFu)
        std::snprintf(fallback, sizeof fallback, "IDispatch error #%d", static_cast<int>(code - 0x80040200u));
    else
        std::snprintf(fallback, sizeof fallback, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    return fallback;
}

CNtStatusExc::CNtStatusExc(const std::string& text, std::int32_t status) : status_(status)
{
    // The status is printed as unsigned decimal, so -1 shows as 4294967295.
    AddMessage("NT status code: " + strings::ToString(static_cast<unsigned int>(status)));
    AddMessage(HresultText(NtStatusToHresult(status)));
    AddMessage(text);
}

boost::shared_ptr<exc_base_t> CNtStatusExc::Clone() const
{
    return boost::make_shared<CNtStatusExc>(*this);
}

void CNtStatusExc::Rethrow() const
{
    throw CNtStatusExc(*this);
}

}  // namespace exc
