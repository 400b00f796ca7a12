/*
 * Tests win_module_t, which holds a module handle together with its path and a release function.
 * The release function is called once with the handle, either by Free or by the destructor, and
 * only when both the handle and the function are set. Moves hand ownership over so that one owner
 * releases each handle. The recording release function lets tests check which handles were
 * released and in what order.
 */
#include "framework/win/module.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Records the handles it is asked to release, in order.
std::vector<HMODULE> g_released;

void RecordRelease(HMODULE module)
{
    g_released.push_back(module);
}

void FreeLibraryRelease(HMODULE module)
{
    ::FreeLibrary(module);
}

// Builds a handle value that was never loaded. Tests only hand it to RecordRelease.
HMODULE FakeModule(ULONG_PTR value)
{
    return reinterpret_cast<HMODULE>(value);
}

class WinModule : public ::testing::Test {
protected:
    void SetUp() override { g_released.clear(); }
};

TEST_F(WinModule, DestructorReleasesAHeldModuleOnce)
{
    {
        const win::win_module_t module(&RecordRelease, FakeModule(0x1000), L"a.dll");
    }
    EXPECT_EQ(std::vector<HMODULE>{FakeModule(0x1000)}, g_released);
}

TEST_F(WinModule, NothingIsReleasedWithoutAHandleOrAFunction)
{
    {
        // A null handle, a null function, or a default-constructed object must each skip the
        // release call.
        const win::win_module_t module(&RecordRelease, nullptr, L"a.dll");
    }
    {
        const win::win_module_t module(nullptr, FakeModule(0x1000), L"a.dll");
    }
    {
        const win::win_module_t module;
    }
    EXPECT_TRUE(g_released.empty());
}

TEST_F(WinModule, FreeReleasesAtOnceAndTheDestructorDoesNotAgain)
{
    {
        win::win_module_t module(&RecordRelease, FakeModule(0x1000), L"a.dll");
        // Free releases at once and clears the handle, but keeps the path and the function. The
        // second Free and the destructor then release nothing.
        module.Free();
        EXPECT_EQ(std::vector<HMODULE>{FakeModule(0x1000)}, g_released);
        EXPECT_EQ(nullptr, module.GetHandle());
        EXPECT_EQ(L"a.dll", module.GetPath());
        EXPECT_EQ(&RecordRelease, module.GetReleaseFunction());
        module.Free();
    }
    EXPECT_EQ(std::vector<HMODULE>{FakeModule(0x1000)}, g_released);
}

TEST_F(WinModule, MoveConstructionHandsOverTheModule)
{
    {
        win::win_module_t source(&RecordRelease, FakeModule(0x1000), L"a.dll");
        const win::win_module_t target(std::move(source));
        // The moved-from source has a null handle, so only the target releases 0x1000, once.
        EXPECT_EQ(nullptr, source.GetHandle());
        EXPECT_EQ(FakeModule(0x1000), target.GetHandle());
        EXPECT_EQ(L"a.dll", target.GetPath());
        EXPECT_EQ(&RecordRelease, target.GetReleaseFunction());
    }
    EXPECT_EQ(std::vector<HMODULE>{FakeModule(0x1000)}, g_released);
}

TEST_F(WinModule, MoveAssignmentReleasesTheOldModuleFirst)
{
    {
        win::win_module_t target(&RecordRelease, FakeModule(0x1000), L"old.dll");
        win::win_module_t source(&RecordRelease, FakeModule(0x2000), L"new.dll");
        // The target releases its old handle before taking the new one. The emptied source
        // releases nothing, so each handle appears once, old before new.
        target = std::move(source);
        EXPECT_EQ(std::vector<HMODULE>{FakeModule(0x1000)}, g_released);
        EXPECT_EQ(FakeModule(0x2000), target.GetHandle());
        EXPECT_EQ(L"new.dll", target.GetPath());
    }
    EXPECT_EQ((std::vector<HMODULE>{FakeModule(0x1000), FakeModule(0x2000)}), g_released);
}

TEST_F(WinModule, UnloadsARealLibrary)
{
    const wchar_t name[] = L"msimg32.dll";
    // The library must not be loaded beforehand. Otherwise FreeLibrary would only drop one
    // reference and the module would stay loaded.
    ASSERT_EQ(nullptr, ::GetModuleHandleW(name)) << "the test needs a library the program has not loaded";
    {
        const win::win_module_t module(&FreeLibraryRelease, ::LoadLibraryW(name), name);
        ASSERT_NE(nullptr, module.GetHandle());
        EXPECT_EQ(module.GetHandle(), ::GetModuleHandleW(name));
    }
    EXPECT_EQ(nullptr, ::GetModuleHandleW(name));
}

}  // namespace
