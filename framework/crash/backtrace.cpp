/*
 * Writes a crash backtrace as Info lines in the default log section. The exception code and
 * address come first when the record is present, then the executable's base, then the framework
 * module's base when it differs, then the captured return addresses. Line substitutes one hex
 * string for %1 in each of these lines.
 */
#include "framework/crash/backtrace.h"

#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/small_hex_text.h"

#include <cstdint>

namespace crash {
namespace win32 {
namespace {

constexpr ULONG kSkippedFrames = 4;
constexpr ULONG kMaxFrames = 16;

void Line(const char* format, const std::string& value)
{
    logging::DefaultSection().Info(strings::Format(format, value));
}

}  // namespace

void LogBacktrace(const EXCEPTION_POINTERS* pointers)
{
    logging::DefaultSection().Info("Printing backtrace");
    if (pointers && pointers->ExceptionRecord) {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        Line("  Exception code: %1", strings::ToHexString(static_cast<unsigned long long>(record.ExceptionCode)));
        Line("  Exception address: %1", strings::PointerToHexString(record.ExceptionAddress));
    }
    void* frames[kMaxFrames] = {};
    // Captures at most kMaxFrames addresses after skipping the first kSkippedFrames; count is how
    // many were filled, and the zero-initialised slots past it stay null.
    const USHORT count = ::RtlCaptureStackBackTrace(kSkippedFrames, kMaxFrames, frames, nullptr);
    Line("  Executable base address: %1", strings::PointerToHexString(::GetModuleHandleW(nullptr)));
    LogCurrentModuleBase();
    // A null return address ends the stack (a fiber's first frame).
    for (USHORT i = 0; i < count && frames[i]; ++i)
        Line("  Frame %1", strings::PointerToHexString(frames[i]));
}

void LogCurrentModuleBase()
{
    HMODULE module = nullptr;
    const auto flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    // Any address inside this module finds it, and the unchanged-refcount flag means no
    // FreeLibrary is owed for the handle.
    if (::GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&LogCurrentModuleBase), &module) &&
        module != ::GetModuleHandleW(nullptr))
        Line("  Current module base address: %1", strings::PointerToHexString(module));
}

}  // namespace win32
}  // namespace crash
