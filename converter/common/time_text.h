#pragma once
// Dates in trace lines: "{dd-mm-yyyy hh:mm:ss.mmm}", braces included.

#include <windows.h>

#include <string>

namespace util {

std::wstring SystemTimeToString(const SYSTEMTIME& time);

// The same text of a FILETIME, without any time zone conversion. Throws
// exc::win_sys_exc_t when the FILETIME cannot be converted.
std::wstring FileTimeToString(const FILETIME& time);

}  // namespace util
