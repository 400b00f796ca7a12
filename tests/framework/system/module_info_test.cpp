#include "framework/system/module_info.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "support/exception_checks.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::Message;
using test::Trace;

std::wstring ProgramPath(const wchar_t* name)
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

std::wstring BigBufferModulePath(HMODULE module)
{
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size())));
    return path;
}

std::string FileVersionText(const std::wstring& path)
{
    const VS_FIXEDFILEINFO info = win::GetModuleFileVersion(path);
    return strings::WideToUtf8(win::FormatFileVersion(info.dwFileVersionMS, info.dwFileVersionLS));
}

TEST(FormatFileVersion, JoinsTheFourHalvesHighFirstWithoutPadding)
{
    struct {
        std::uint32_t mostSignificant;
        std::uint32_t leastSignificant;
        const wchar_t* text;
    } const cases[] = {
        {MAKELONG(0, 13), MAKELONG(2, 1), L"13.0.1.2"},
        {0, 0, L"0.0.0.0"},
        {0xFFFFFFFF, 0xFFFFFFFF, L"65535.65535.65535.65535"},
        {MAKELONG(7601, 6), MAKELONG(0, 10), L"6.7601.10.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, win::FormatFileVersion(c.mostSignificant, c.leastSignificant));
}

TEST(ProcessModule, NamesTheRunningExecutable)
{
    const HMODULE self = ::GetModuleHandleW(nullptr);
    EXPECT_EQ(self, win::GetProcessModuleHandle());
    EXPECT_EQ(BigBufferModulePath(nullptr), win::GetExecutablePath());

    const win::win_module_t module = win::GetProcessModule();
    EXPECT_EQ(self, module.GetHandle());
    EXPECT_EQ(BigBufferModulePath(nullptr), module.GetPath());
    // The release function must leave the running image alone.
    module.GetReleaseFunction()(module.GetHandle());
    EXPECT_EQ(self, ::GetModuleHandleW(nullptr));
}

// Wine will not start a program from such a folder (the long-path check of
// the test tree starts one from outside); a library loads from there.
TEST(ProcessModule, PathsLongerThanMaxPathComeBackWhole)
{
    test::scratch_folder_t scratch;
    std::wstring relative;
    for (wchar_t letter = L'a'; letter <= L'e'; ++letter)
        relative += std::wstring(60, letter) + L"\\";
    scratch.CreateFolder(relative);
    const std::wstring library = scratch.CopyIn(ProgramPath(L"version_neutral.dll"), relative + L"deep.dll");
    ASSERT_GT(library.size(), 300u);

    // Freed before the folder goes, even when the check throws.
    const std::unique_ptr<HINSTANCE__, decltype(&::FreeLibrary)> module(
        ::LoadLibraryW(test::LongPathForm(library).c_str()), &::FreeLibrary);
    ASSERT_TRUE(module) << ::GetLastError();
    EXPECT_EQ(library, win::GetModulePath(module.get(), "no path"));
}

TEST(ProcessModule, AFailureCarriesTheCallersTextAndTheCode)
{
    const auto e = test::ThrownBy<exc::win_sys_exc_t>(
        [] { win::GetModulePath(reinterpret_cast<HMODULE>(0x10), "Path of module cannot be retrieved."); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_MOD_NOT_FOUND), e.GetCode());
    EXPECT_THAT(test::PartTexts(e), ::testing::Contains("Path of module cannot be retrieved."));
}

TEST(ModuleFileVersion, ReadsTheFixedBlockOfAModule)
{
    EXPECT_EQ("13.0.1.2", FileVersionText(ProgramPath(L"system_probe.exe")));
    EXPECT_EQ("1.2.3.4", FileVersionText(ProgramPath(L"version_neutral.dll")));
    EXPECT_EQ("65535.0.10.65535", FileVersionText(ProgramPath(L"version_plain.dll")));

    const VS_FIXEDFILEINFO info = win::GetModuleFileVersion(ProgramPath(L"system_probe.exe"));
    EXPECT_EQ(0xFEEF04BDu, info.dwSignature);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), info.dwFileType);
}

TEST(ModuleFileVersion, ReadVersionResourceGivesTheWholeResource)
{
    const std::wstring path = ProgramPath(L"version_neutral.dll");
    DWORD ignored = 0;
    const std::vector<std::uint8_t> resource = win::ReadVersionResource(path);
    EXPECT_EQ(::GetFileVersionInfoSizeW(path.c_str(), &ignored), resource.size());
}

// Each layer adds its line after the system's text, the caller's message and
// the code.
TEST(ModuleFileVersion, AFileWithoutAResourceNamesThePathInBothLayers)
{
    test::scratch_folder_t scratch;
    const std::wstring path = scratch.WriteFile(L"plain.txt", "no version here");
    const std::string ansiPath = strings::WideToAnsi(path);
    DWORD ignored = 0;
    ::SetLastError(ERROR_SUCCESS);
    ASSERT_EQ(0u, ::GetFileVersionInfoSizeW(path.c_str(), &ignored));
    const DWORD code = ::GetLastError();

    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { win::GetModuleFileVersion(path); });
    EXPECT_EQ(code, e.GetCode());
    char codeText[32];
    std::snprintf(codeText, sizeof(codeText), "Error code: 0x%08lx", static_cast<unsigned long>(code));
    const std::vector<exc::message_part_t> expected{
        Message(exc::GetWin32ErrorText(code)),
        Message("Size of the version resource is unknown."),
        Trace(codeText),
        Message("Failed to get a file version property. File path: [" + ansiPath + "]"),
        Message("Cannot retrieve the version of the specified module. Module path: [" + ansiPath + "]."),
    };
    EXPECT_EQ(expected, e.GetParts());

    const auto comments = test::ThrownBy<exc::win_sys_exc_t>([&] { win::GetModuleComments(path); });
    EXPECT_EQ(expected, comments.GetParts());
}

TEST(ModuleFileVersion, AMissingFileFailsWithThePath)
{
    const std::wstring path = ProgramPath(L"no such module.dll");
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { win::ReadVersionResource(path); });
    EXPECT_NE(0u, e.GetCode());
    EXPECT_EQ("Failed to get a file version property. File path: [" + strings::WideToAnsi(path) + "]",
              test::PartTexts(e).back());
}

TEST(ModuleComments, PrefersTheLanguageNeutralTableAndFallsBackToUsEnglish)
{
    EXPECT_EQ(L"Language-neutral comments", win::GetModuleComments(ProgramPath(L"version_neutral.dll")));
    EXPECT_EQ(L"Reports what the framework sees of its process and system",
              win::GetModuleComments(ProgramPath(L"system_probe.exe")));
}

TEST(ModuleComments, AResourceWithoutCommentsGivesEmptyText)
{
    EXPECT_EQ(L"", win::GetModuleComments(ProgramPath(L"version_plain.dll")));
}

}  // namespace
