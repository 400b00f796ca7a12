/*
 * Runs DirectoryOf, which keeps a path up to its last backslash and appends one when the path has
 * none (forward slashes do not count). Also checks GetModuleDirectory against the test program's
 * folder.
 */
#include "toolssvc/module_directory.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

namespace {

TEST(DirectoryOf, CutsAfterTheLastBackslash)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\svc\\ZorvoToolsSvc.exe", L"C:\\svc\\"},
        {L"\\\\?\\C:\\a\\b\\c.exe", L"\\\\?\\C:\\a\\b\\"},
        {L"C:\\x/y.exe", L"C:\\"},
        {L"ZorvoToolsSvc.exe", L"ZorvoToolsSvc.exe\\"},
        {L"", L"\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, toolssvc::DirectoryOf(c.first)) << testing::PrintToString(c.first);
}

TEST(GetModuleDirectory, IsTheFolderOfTheRunningProgram)
{
    EXPECT_EQ(test::TestProgramFolder() + L"\\", toolssvc::GetModuleDirectory());
}

}  // namespace
