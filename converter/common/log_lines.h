#pragma once
// The pieces of the library's log lines, shared by all of the converter: info
// and detail lines, "> label=value" dumps written only from library log level 1
// on, UTF-8 and quoted texts, braced GUIDs, hex numbers and booleans.

#include "converter/common/library_log.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/uuid_text.h"

#include <windows.h>

#include <string>

namespace Windows {
namespace log {

inline std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

inline std::string Quoted(const std::wstring& text)
{
    return "\"" + Utf8(text) + "\"";
}

inline std::string Braced(const GUID& id)
{
    return strings::UuidToString(id);
}

inline std::string Hex(DWORD value)
{
    return strings::ToHexString(static_cast<unsigned long>(value));
}

inline std::string Bool(bool value)
{
    return value ? "true" : "false";
}

inline bool Dumping()
{
    return CLibraryLog::Instance().Level() >= 1;
}

template <typename... Args>
void Info(const char* format, const Args&... args)
{
    CLibraryLog::Instance().Info(strings::FormatPositional(format, args...));
}

template <typename... Args>
void Detail(const char* format, const Args&... args)
{
    CLibraryLog::Instance().Detail(strings::FormatPositional(format, args...));
}

inline void Dump(const char* label, const std::string& value)
{
    if (Dumping())
        Detail("> %1=%2", label, value);
}

}  // namespace log
}  // namespace Windows
