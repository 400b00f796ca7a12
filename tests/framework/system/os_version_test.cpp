/*
 * Checks the library's reading of the system version against the system's own answers. It covers
 * the direct numbers, probing one number at a time, and a registry debug override. The override is
 * read from a scratch key, and whatever it logs is captured. Because the library caches its
 * answers for the life of the process, the end-to-end cases run a separate probe program and parse
 * its "key=value" output lines. One case first sets a per-program version in the registry for a
 * uniquely named copy of that program.
 */
#include "framework/system/os_version.h"

#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"
#include "support/scratch_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Calls RtlGetVersion from ntdll, looked up at run time, to get the reference numbers the
// library's answers are compared with. A return of 0 is the success status.
OSVERSIONINFOEXW RealVersion()
{
    using rtl_get_version_t = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    const auto rtlGetVersion = reinterpret_cast<rtl_get_version_t>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    EXPECT_EQ(0, rtlGetVersion(&info));
    return info;
}

TEST(OsVersion, NumbersAreTheSystemsOwn)
{
    const OSVERSIONINFOEXW real = RealVersion();
    EXPECT_EQ(real.dwMajorVersion, win::os::GetMajorVersion());
    EXPECT_EQ(real.dwMinorVersion, win::os::GetMinorVersion());
    EXPECT_EQ(real.dwBuildNumber, win::os::GetBuildNumber());
    EXPECT_EQ(real.wServicePackMajor, win::os::GetServicePackMajor());
    EXPECT_EQ(real.wServicePackMinor, win::os::GetServicePackMinor());
    // Only VER_NT_WORKSTATION counts as a workstation, so both server and domain-controller
    // product types must make IsWorkstation false.
    EXPECT_EQ(real.wProductType == VER_NT_WORKSTATION, win::os::IsWorkstation());

    SYSTEM_INFO system{};
    ::GetNativeSystemInfo(&system);
    // GetNativeSystemInfo reports the machine's architecture even to a 32-bit process. Only AMD64
    // counts as 64-bit here, so any other architecture must give false for both checks.
    EXPECT_EQ(system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64, win::os::Is64BitSystem());
    EXPECT_EQ(system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL, win::os::IsX86System());
}

// A question the system answers with "yes" leaves the last error alone, so an
// error left from before must not count as the answer's.
TEST(OsVersion, ProbingFindsEachNumberDespiteAStaleLastError)
{
    const OSVERSIONINFOEXW real = RealVersion();
    // Pairs each VER_* type bit that ProbeVersionNumber accepts with the number RtlGetVersion
    // reported for it.
    const struct {
        DWORD typeBit;
        DWORD expected;
    } numbers[] = {
        {VER_MAJORVERSION, real.dwMajorVersion},        {VER_MINORVERSION, real.dwMinorVersion},
        {VER_BUILDNUMBER, real.dwBuildNumber},          {VER_SERVICEPACKMAJOR, real.wServicePackMajor},
        {VER_SERVICEPACKMINOR, real.wServicePackMinor},
    };
    // The stale error is set again before every probe, so each number is found on its own,
    // whatever error an earlier probe left behind.
    for (const auto& number : numbers) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(number.expected, win::os::ProbeVersionNumber(number.typeBit)) << number.typeBit;
    }
}

// Gives each test an empty scratch key under HKEY_LOCAL_MACHINE and captures what the library
// logs. Read points the override reader at that key; Put stores one REG_DWORD value in it.
class DebugOverride : public ::testing::Test {
protected:
    boost::optional<win::os::version_numbers_t> Read()
    {
        return win::os::ReadDebugOverride(win::reg_options_t(key_.Path()));
    }

    void Put(const wchar_t* name, DWORD value) { key_.Put(name, REG_DWORD, test::NumberBytes(value)); }

    test::scratch_key_t key_{HKEY_LOCAL_MACHINE};
    test::LogCapture log_;
};

// Only Major and Build are written; the missing Minor and service pack values read as 0. The log
// shows a header followed by all five names, padded to one width and always in the same order,
// including the values that were absent.
TEST_F(DebugOverride, ReplacesAllFiveNumbersAndSaysSo)
{
    Put(L"DebugWindowsVersion_Major", 10);
    Put(L"DebugWindowsVersion_Build", 17763);

    const auto version = Read();
    ASSERT_TRUE(version);
    EXPECT_EQ(10u, version->major);
    EXPECT_EQ(0u, version->minor);
    EXPECT_EQ(17763u, version->build);
    EXPECT_EQ(0u, version->servicePackMajor);
    EXPECT_EQ(0u, version->servicePackMinor);
    // Each captured line starts with a padded source column and "| ". Here the column is blank,
    // whereas the probe's own lines at 403 carry "cli".
    const std::string prefix = "         | ";
    EXPECT_THAT(log_.Lines(), ElementsAre(prefix + "[Debug] Windows version overriden",
                                          prefix + "[Debug]     DebugWindowsVersion_Major   = 10",
                                          prefix + "[Debug]     DebugWindowsVersion_Minor   = 0",
                                          prefix + "[Debug]     DebugWindowsVersion_Build   = 17763",
                                          prefix + "[Debug]     DebugWindowsVersion_MajorSp = 0",
                                          prefix + "[Debug]     DebugWindowsVersion_MinorSp = 0"));
}

// Besides the major number, the minor and both service pack numbers are read from their own
// values.
TEST_F(DebugOverride, ServicePackNumbersAreTakenToo)
{
    Put(L"DebugWindowsVersion_Major", 6);
    Put(L"DebugWindowsVersion_Minor", 1);
    Put(L"DebugWindowsVersion_MajorSp", 1);
    Put(L"DebugWindowsVersion_MinorSp", 2);

    const auto version = Read();
    ASSERT_TRUE(version);
    EXPECT_EQ(1u, version->minor);
    EXPECT_EQ(1u, version->servicePackMajor);
    EXPECT_EQ(2u, version->servicePackMinor);
}

// Major alone decides whether an override exists. Build without Major gives none, a Major of all
// ones gives none, and a missing key gives none. None of these writes a log line.
TEST_F(DebugOverride, NoMajorValueOrAllOnesMeansNoOverride)
{
    Put(L"DebugWindowsVersion_Build", 17763);
    EXPECT_FALSE(Read());
    Put(L"DebugWindowsVersion_Major", 0xFFFFFFFF);
    EXPECT_FALSE(Read());
    EXPECT_FALSE(win::os::ReadDebugOverride(win::reg_options_t(key_.Path() + L"\\Missing")));
    EXPECT_THAT(log_.Lines(), IsEmpty());
}

// The caches hold for the life of a process, so the whole path from the
// first question runs in fresh processes of the probe program.
class OsVersionInChild : public ::testing::Test {
protected:
    // The probe program is expected next to the test programs.
    static std::wstring Probe() { return test::TestProgramFolder() + L"\\system_probe.exe"; }

    // A non-zero exit shows the child's whole output in the failure. The lines are returned even
    // then, so the checks that follow still run.
    static std::vector<std::string> Run(const std::wstring& program, const std::wstring& arguments)
    {
        const test::child_result_t result = test::RunChild(program, arguments);
        EXPECT_EQ(0u, result.exitCode) << result.output;
        return result.Lines();
    }
};

// Run with no version setting, the child reports 6.1.7601 with service pack "1.0". Its text uses
// the short "Service Pack 1" form. It logs loading kernel32.dll and has no "[Debug]" lines, so no
// override was in effect.
TEST_F(OsVersionInChild, WineReportsWindows7ServicePack1)
{
    const auto lines = Run(Probe(), L"os");
    EXPECT_THAT(lines, Contains("version=6.1.7601"));
    EXPECT_THAT(lines, Contains("service-pack=1.0"));
    EXPECT_THAT(lines, Contains("text=Microsoft Windows 7 (64-bit) (6.1.7601) Service Pack 1"));
    EXPECT_THAT(lines, Contains("code=610"));
    EXPECT_THAT(lines, Contains("family=610"));
    EXPECT_THAT(lines, Contains("log=cli      | Loading kernel32.dll ..."));
    EXPECT_THAT(lines, Not(Contains(StartsWith("log=         | [Debug]"))));
}

// With "--probe" the child must reach the same numbers and text as the plain run, and must print
// no "error=" line.
TEST_F(OsVersionInChild, ProbingGivesTheSameNumbersWhenRtlGetVersionFails)
{
    const auto lines = Run(Probe(), L"os --probe");
    EXPECT_THAT(lines, Contains("version=6.1.7601"));
    EXPECT_THAT(lines, Contains("service-pack=1.0"));
    EXPECT_THAT(lines, Contains("text=Microsoft Windows 7 (64-bit) (6.1.7601) Service Pack 1"));
    EXPECT_THAT(lines, Not(Contains(StartsWith("error="))));
}

// Wine's per-program version setting, keyed by the program's file name.
class wine_app_version_t {
public:
    // Writes the Version string under HKEY_CURRENT_USER\Software\Wine\AppDefaults\<program>. The
    // terminating null is part of the data and of the byte count: "win10" becomes 6 wide
    // characters, or 12 bytes.
    wine_app_version_t(const std::wstring& program, const std::wstring& version)
        : path_(L"Software\\Wine\\AppDefaults\\" + program)
    {
        const std::wstring data = version + L'\0';
        ::RegSetKeyValueW(HKEY_CURRENT_USER, path_.c_str(), L"Version", REG_SZ, data.c_str(),
                          static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    // Deletes the whole per-program key, so the setting does not outlive the test.
    ~wine_app_version_t() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
    // Copying is deleted so that exactly one object deletes the key.
    wine_app_version_t(const wine_app_version_t&) = delete;
    wine_app_version_t& operator=(const wine_app_version_t&) = delete;

private:
    std::wstring path_;
};

// The probe is copied under a GUID-based name, so the per-program setting applies only to this
// copy and cannot reach other runs. windows10 is declared after scratch, so its key is removed
// before the folder. With no service pack, the text ends right after "(10.0.18362)".
TEST_F(OsVersionInChild, WineSetToWindows10ReportsRelease1903)
{
    test::scratch_folder_t scratch;
    std::wstring name = L"system_probe_" + test::NewGuidText() + L".exe";
    const std::wstring program = scratch.CopyIn(Probe(), name);
    const wine_app_version_t windows10(name, L"win10");

    const auto lines = Run(program, L"os");
    EXPECT_THAT(lines, Contains("version=10.0.18362"));
    EXPECT_THAT(lines, Contains("text=Microsoft Windows 10 (1903, 64-bit) (10.0.18362)"));
    EXPECT_THAT(lines, Contains("code=10070"));
    EXPECT_THAT(lines, Contains("family=10000"));
}

}  // namespace
