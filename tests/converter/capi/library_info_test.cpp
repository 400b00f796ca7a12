/*
 * Checks how the library finds its own module and reads version text from a file.
 * GetFileVersionText turns a file's version resource into four dotted decimal numbers. It throws a
 * win_sys_exc_t when the file has no such resource. GetLibraryPath names the module stored by
 * SetLibraryInstance, or the running program when none is stored.
 */
#include "converter/capi/library_info.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "support/child_process.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LibraryInfoTest, FileVersionIsFourDecimalNumbers)
{
    EXPECT_EQ(capi::GetFileVersionText(test::TestProgramFolder() + L"\\version_13_0_1_2.dll"), L"13.0.1.2");
}

TEST(LibraryInfoTest, FileWithoutVersionResourceNamesTheMissingResourceAndThePath)
{
    // The test program carries no version resource.
    const std::wstring path = capi::GetLibraryPath();
    // ThrownBy hands back the caught exception, so its parts can be inspected after the call.
    auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { capi::GetFileVersionText(path); });
    const std::vector<std::string> parts = test::PartTexts(e);
    const std::string pathText = strings::WideToAnsi(path);
    // The inner messages may sit anywhere in the parts, but the module-level message with the path
    // must come last.
    EXPECT_NE(std::find(parts.begin(), parts.end(), "Size of the version resource is unknown."), parts.end());
    EXPECT_NE(std::find(parts.begin(), parts.end(),
                        "Failed to get a file version property. File path: [" + pathText + "]"),
              parts.end());
    EXPECT_EQ(parts.back(), "Cannot retrieve the version of the specified module. Module path: [" + pathText + "].");
}

TEST(LibraryInfoTest, WithoutTheLibraryModuleThePathIsTheRunningProgram)
{
    // Needs no instance to be set yet; the test sets it back to nullptr at the end, so later tests
    // in the same process see that state again.
    ASSERT_EQ(capi::GetLibraryInstance(), nullptr);
    wchar_t expected[MAX_PATH];
    ::GetModuleFileNameW(nullptr, expected, MAX_PATH);
    EXPECT_EQ(capi::GetLibraryPath(), expected);

    // kernel32.dll is already loaded in every Win32 process, so this takes a handle without
    // loading anything.
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    capi::SetLibraryInstance(kernel);
    wchar_t kernelPath[MAX_PATH];
    ::GetModuleFileNameW(kernel, kernelPath, MAX_PATH);
    EXPECT_EQ(capi::GetLibraryPath(), kernelPath);
    capi::SetLibraryInstance(nullptr);
}

}  // namespace
