// The library in host processes of its own: several hosts sharing one log
// file, and a host that unloads the library while its logger is connected.

#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"
#include "support/scratch_key.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring HostProgram()
{
    return test::TestProgramFolder() + L"\\converter_host.exe";
}

TEST(HostProcessTest, TwoHostsAppendWholeRecordsToOneFile)
{
    test::scratch_folder_t folder;
    const std::wstring path = folder.Join(L"shared.log");
    const std::wstring mutex = L"ZorvoTestTwoHosts" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring arguments = L"burst \"" + path + L"\" " + mutex + L" 1000";
    test::child_result_t results[2];
    std::thread first([&] { results[0] = test::RunChild(HostProgram(), arguments, 240000); });
    std::thread second([&] { results[1] = test::RunChild(HostProgram(), arguments, 240000); });
    first.join();
    second.join();
    ASSERT_EQ(results[0].exitCode, 0u) << results[0].output;
    ASSERT_EQ(results[1].exitCode, 0u) << results[1].output;

    // Every failure is one record of three lines with one head.
    const std::string head = R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}\]    <(\d\d)>   Error \(3\)    )";
    const std::regex lines[3] = {std::regex(head + R"(CLibrary_GetProtocol failed\.)"),
                                 std::regex(head + R"(Invalid pValue pointer\.)"),
                                 std::regex(head + R"(An exception was thrown from thread \[(\d+)\]\.)")};
    const std::string text = test::ReadFileBytes(path);
    ASSERT_GE(text.size(), 2u);
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> all = test::SplitLogLines(text);
    ASSERT_EQ(all.size(), 6000u);
    for (std::size_t record = 0; record < 2000; ++record) {
        std::smatch match[3];
        for (std::size_t line = 0; line < 3; ++line)
            ASSERT_TRUE(std::regex_match(all[3 * record + line], match[line], lines[line])) << all[3 * record + line];
        const unsigned long thread = std::stoul(match[2][2]);
        EXPECT_EQ(std::stoul(match[0][1]), thread % 100);
        EXPECT_EQ(match[1][1], match[0][1]);
        EXPECT_EQ(match[2][1], match[0][1]);
    }
}

TEST(HostProcessTest, UnloadNeverCallsTheConnectedLogger)
{
    const test::child_result_t result = test::RunChild(HostProgram(), L"unload", 60000);
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    // The logger got the failure record; its reference was abandoned, not released.
    EXPECT_EQ(result.output, "protocol=27022024 records=1 references=2 calls-during-unload=0\r\n");
}

TEST(ConverterHostTest, UnloadingWithALiveHandleRemovesTheHooksAndAbandonsCallbacks)
{
    test::scratch_key_t key(HKEY_CURRENT_USER);
    const test::child_result_t result = test::RunChild(HostProgram(), L"unload-handler \"" + key.Path() + L"\"", 60000);
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    // Both phases of the first write; none after; the list's reference is
    // abandoned rather than released under the loader lock.
    EXPECT_EQ(result.output, "reports=2 reports-after-unload=0 references=2\r\n");
}

// A library under the stand-in module's name, planted wherever a bare module
// name is searched for: beside the host program, in its current folder and on
// its PATH. The library and its own stand-in lie in a folder of their own.
TEST(ConverterHostTest, AStandInPlantedWhereBareNamesAreSearchedForIsNeverLoaded)
{
    test::scratch_folder_t folder;
    for (const wchar_t* place : {L"library", L"host", L"current", L"path"})
        folder.CreateFolder(place);
    const std::wstring built = test::TestProgramFolder();
    const std::wstring library = folder.CopyIn(built + L"\\CInterop.ZorvoPlatformConverter.dll",
                                               L"library\\CInterop.ZorvoPlatformConverter.dll");
    folder.CopyIn(built + L"\\ZorvoSysStubs.dll", L"library\\ZorvoSysStubs.dll");
    const std::wstring host = folder.CopyIn(HostProgram(), L"host\\converter_host.exe");
    const std::wstring planted[] = {L"host", L"current", L"path"};
    for (const std::wstring& place : planted)
        folder.CopyIn(built + L"\\planted\\ZorvoSysStubs.dll", place + L"\\ZorvoSysStubs.dll");
    const std::wstring searched = L" \"" + folder.Join(L"current") + L"\" \"" + folder.Join(L"path") + L"\"";
    test::scratch_key_t key(HKEY_CURRENT_USER);

    const test::child_result_t result =
        test::RunChild(host, L"intercept \"" + library + L"\"" + searched + L" \"" + key.Path() + L"\"", 60000);
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_EQ(result.output, "reports=2\r\n");
    for (const std::wstring& place : planted)
        EXPECT_FALSE(test::FileExists(folder.Join(place + L"\\ZorvoSysStubs.dll.loaded")))
            << std::string(place.begin(), place.end());

    // The plants are where a bare name finds them.
    const test::child_result_t control = test::RunChild(host, L"load-by-name ZorvoSysStubs.dll" + searched, 60000);
    EXPECT_EQ(control.exitCode, 0u) << control.output;
    EXPECT_TRUE(test::FileExists(folder.Join(L"host\\ZorvoSysStubs.dll.loaded")));
}

}  // namespace
