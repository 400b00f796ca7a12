#pragma once
// Which Windows the process runs on. Each value is asked of the system once
// and kept for the life of the process; callers on any thread may ask.
//
// Values under HKEY_LOCAL_MACHINE\SOFTWARE\Zorvo ("DebugWindowsVersion_Major"
// and its kin) replace the real version numbers, so that a machine can be
// made to look like another Windows.

#include "framework/system/os_description.h"
#include "framework/system/reg_options.h"

#include <windows.h>

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace win {
namespace os {

std::uint32_t GetMajorVersion();
std::uint32_t GetMinorVersion();
std::uint32_t GetBuildNumber();
std::uint32_t GetServicePackMajor();
std::uint32_t GetServicePackMinor();
// GetProductInfo's type, refined for Server Core; 0 without GetProductInfo.
std::uint32_t GetProductType();
bool IsWorkstation();
bool Is64BitSystem();
bool IsX86System();
// The version record's suite mask names Windows Home Server.
bool IsHomeServer();

// Everything the names and codes are made from, as this system reports it.
os_facts_t GetOsFacts();
// "Microsoft Windows 10 (22H2, 64-bit)".
std::string GetOsName();
// The OS line of the log header: "Microsoft Windows 7 (64-bit) (6.1.7601) Service Pack 1".
std::string GetOsVersionText();
std::uint32_t GetOsCode();
// 0 when the system is not recognised; above 509 from Windows XP on.
std::uint32_t GetOsFamilyCode();

// Fills the five version caches from the debug override or, without one,
// from RtlGetVersion. False when neither gave the numbers.
bool QueryVersion();
// The override held by `options`, logged at info level; none when
// "DebugWindowsVersion_Major" is absent or 4294967295.
boost::optional<version_numbers_t> ReadDebugOverride(const reg_options_t& options);
// One version number found by asking VerifyVersionInfoA about each candidate
// in turn: `typeBit` is VER_MAJORVERSION, VER_MINORVERSION, VER_BUILDNUMBER,
// VER_SERVICEPACKMAJOR or VER_SERVICEPACKMINOR. Throws exc::win_sys_exc_t
// when the system fails a question.
std::uint32_t ProbeVersionNumber(DWORD typeBit);

// ntdll's RtlGetVersion.
using rtl_get_version_t = LONG(WINAPI*)(OSVERSIONINFOEXW* info);

// Puts `replacement` in place of ntdll's RtlGetVersion until destroyed, so a
// test program can reach the probing that systems without RtlGetVersion get.
// Replacements nest; make and destroy them before other threads ask.
class scoped_rtl_get_version_t {
public:
    explicit scoped_rtl_get_version_t(rtl_get_version_t replacement);
    ~scoped_rtl_get_version_t();
    scoped_rtl_get_version_t(const scoped_rtl_get_version_t&) = delete;
    scoped_rtl_get_version_t& operator=(const scoped_rtl_get_version_t&) = delete;

private:
    rtl_get_version_t previous_;
};

}  // namespace os
}  // namespace win
