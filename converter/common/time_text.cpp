/*
 * Formats a SYSTEMTIME in braces as day, month and year, then the time with milliseconds. A
 * FILETIME is converted to SYSTEMTIME first, and a failed conversion throws with the last error.
 */
#include "converter/common/time_text.h"

#include "framework/exc/win_sys_exc.h"

#include <cwchar>

namespace util {

std::wstring SystemTimeToString(const SYSTEMTIME& time)
{
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"{%02d-%02d-%04d %02d:%02d:%02d.%03d}", time.wDay, time.wMonth, time.wYear, time.wHour,
                  time.wMinute, time.wSecond, time.wMilliseconds);
    return text;
}

std::wstring FileTimeToString(const FILETIME& time)
{
    SYSTEMTIME converted = {};
    if (!::FileTimeToSystemTime(&time, &converted))
        throw exc::win_sys_exc_t("Failed to convert FILETIME to SYSTEMTIME.", ::GetLastError());
    return SystemTimeToString(converted);
}

}  // namespace util
