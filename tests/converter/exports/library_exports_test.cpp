// The exported interface as a whole, the per-thread last error and the
// library information exports, through the built DLL.

#include "converter_dll.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using test::converter_dll_t;

const converter_dll_t& Dll()
{
    return converter_dll_t::Instance();
}

// Checks that export ordinals follow the alphabetical order of the export names, starting at 1,
// with nothing after the last.
TEST(ExportTableTest, OrdinalsFollowTheAlphabeticalOrderOfTheNames)
{
    // The 17 exports in byte order. is_sorted guards the list itself, so a misplaced entry fails
    // here before the ordinal checks run.
    const std::vector<std::string> names = {
        "CCommon_Destroy",
        "CCommon_GetLastError",
        "CLibrary_GetPath",
        "CLibrary_GetProtocol",
        "CLibrary_GetVersion",
        "CLog_Connect",
        "CLog_GetLevel",
        "CLog_Initialize",
        "CLog_SetLevel",
        "CWindowsPlatformConverter_CreateHvNic",
        "CWindowsPlatformConverter_StageHvNic",
        "CWindowsRegistryHandler_Create",
        "CWindowsRegistryHandler_Enable",
        "CWindowsRegistryHandler_IsEnabled",
        "CWindowsRegistryHandler_RemoveCallback",
        "CWindowsRegistryHandler_SetCallback",
        "CWindowsRegistry_QueryKeyName",
    };
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const HMODULE module = Dll().Module();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const FARPROC byName = ::GetProcAddress(module, names[i].c_str());
        // MAKEINTRESOURCEA turns the number i + 1 into the form GetProcAddress takes for ordinals.
        // For example, name 0, CCommon_Destroy, must resolve to the same address as ordinal 1.
        const FARPROC byOrdinal = ::GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
        EXPECT_NE(byName, nullptr) << names[i];
        EXPECT_EQ(byOrdinal, byName) << names[i];
    }
    // Ordinal 18, one past the list, must not exist, so the DLL exports nothing beyond these
    // names.
    EXPECT_EQ(::GetProcAddress(module, MAKEINTRESOURCEA(names.size() + 1)), nullptr);
}

TEST(LastErrorTest, IsHandedOutOnceThenEmpty)
{
    std::uint32_t value = 0;
    // A failing call stores its text for this thread. The first take hands it out and the second
    // finds it empty.
    EXPECT_EQ(Dll().GetProtocol(nullptr), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pValue pointer.");
    EXPECT_EQ(Dll().TakeLastError(), L"");
    EXPECT_EQ(Dll().GetProtocol(&value), 0);
    // A call with a valid pointer succeeds and writes the fixed protocol value.
    EXPECT_EQ(value, 27022024u);
}

TEST(LastErrorTest, SuccessKeepsItAndTheNextFailureReplacesIt)
{
    std::uint32_t value = 0;
    EXPECT_EQ(Dll().GetProtocol(nullptr), 1);
    // A success does not clear the stored text, so the earlier failure is still there to take.
    EXPECT_EQ(Dll().GetProtocol(&value), 0);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pValue pointer.");

    EXPECT_EQ(Dll().GetProtocol(nullptr), 1);
    // The level 3 is out of range, so SetLevel fails and its text replaces the one GetProtocol
    // left. The level is printed as 32-bit hex, so 3 becomes 0x00000003.
    EXPECT_EQ(Dll().SetLevel(3), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid 0x00000003 log level.");
    EXPECT_EQ(Dll().TakeLastError(), L"");
}

TEST(LastErrorTest, BelongsToTheFailingThread)
{
    EXPECT_EQ(Dll().GetProtocol(nullptr), 1);
    std::wstring seenOnOther;
    std::wstring otherOwn;
    // The new thread sees no text although the main thread holds one. Its own failure with -1,
    // printed as 0xffffffff, stays with that thread.
    std::thread other([&] {
        seenOnOther = Dll().TakeLastError();
        Dll().SetLevel(-1);
        otherOwn = Dll().TakeLastError();
    });
    other.join();
    EXPECT_EQ(seenOnOther, L"");
    EXPECT_EQ(otherOwn, L"Invalid 0xffffffff log level.");
    // The main thread's text survived the other thread's take and failure.
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pValue pointer.");
}

TEST(LibraryInfoExportsTest, PathIsTheLoadedLibraryFile)
{
    BSTR path = nullptr;
    ASSERT_EQ(Dll().GetPath(&path), 0);
    // The system's file name for the module the test loaded is the value GetPath must match.
    wchar_t expected[MAX_PATH];
    ::GetModuleFileNameW(Dll().Module(), expected, MAX_PATH);
    EXPECT_EQ(test::TakeBstr(path), expected);
}

TEST(LibraryInfoExportsTest, VersionIsTheLibrarysFileVersion)
{
    BSTR version = nullptr;
    // On failure, the library's own message is printed, made narrow by Narrow.
    ASSERT_EQ(Dll().GetVersion(&version), 0) << test::Narrow(Dll().TakeLastError());
    EXPECT_EQ(test::TakeBstr(version), ZORVO_CONVERTER_VERSION_TEXT);
}

TEST(LibraryInfoExportsTest, NullOutParametersAreRefused)
{
    EXPECT_EQ(Dll().GetPath(nullptr), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pValue pointer.");
    EXPECT_EQ(Dll().GetVersion(nullptr), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pValue pointer.");
}

TEST(LibraryInfoExportsTest, PathLongerThanMaxPathIsReportedWhole)
{
    test::scratch_folder_t folder;
    std::wstring deep;
    // Adds 41-character segments (40 'd's and a backslash) until the folder plus the subpath reach
    // 300 characters, past MAX_PATH's 260.
    while (folder.Path().size() + deep.size() < 300)
        deep += std::wstring(40, L'd') + L"\\";
    folder.CreateFolder(deep);
    const std::wstring copy = folder.CopyIn(Dll().Path(), deep + L"CInterop.ZorvoPlatformConverter.dll");
    // The copy is a second module loaded through its long-path form, so its own CLibrary_GetPath
    // is resolved from it rather than from the shared instance.
    const HMODULE module = ::LoadLibraryW(test::LongPathForm(copy).c_str());
    ASSERT_NE(module, nullptr) << ::GetLastError();
    const auto getPath = reinterpret_cast<decltype(&CLibrary_GetPath)>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CLibrary_GetPath")));
    BSTR path = nullptr;
    // The call and the taking of its text both happen before FreeLibrary. The checks come after
    // the copy is unloaded, so a failed assert cannot leave the copy loaded.
    const int result = getPath(&path);
    const std::wstring text = test::TakeBstr(path);
    ::FreeLibrary(module);

    ASSERT_EQ(result, 0);
    EXPECT_GT(text.size(), static_cast<std::size_t>(MAX_PATH));
    // Either spelling of the path is accepted: the plain form or the long-path form the module was
    // loaded through.
    EXPECT_TRUE(text == copy || text == test::LongPathForm(copy)) << test::Narrow(text);
}

}  // namespace
