/*
 * Checks LoadModule and GetModuleProc. Loading logs the requested name, and the returned
 * win_module_t keeps the handle and the path exactly as given. The holder unloads the module when
 * it goes out of scope. A failed load or lookup throws a win_sys_exc_t that names the library and
 * the procedure asked for.
 */
#include "converter/common/module_loader.h"

#include "framework/exc/win_sys_exc.h"
#include "support/child_process.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lines_t = std::vector<std::string>;

TEST(ModuleLoaderTest, LoadsByNameAndLogsIt)
{
    test::LogCapture capture;
    win::win_module_t module = win::LoadModule(L"version.dll");
    ASSERT_NE(module.GetHandle(), nullptr);
    // The path is kept as requested, not resolved to a full path.
    EXPECT_EQ(module.GetPath(), L"version.dll");
    EXPECT_EQ(capture.Lines(), lines_t({"         | Loading module: version.dll"}));
    EXPECT_NE(win::GetModuleProc(module, "GetFileVersionInfoSizeW"), nullptr);
}

TEST(ModuleLoaderTest, HolderUnloadsTheModule)
{
    const std::wstring path = test::TestProgramFolder() + L"\\version_13_0_1_2.dll";
    {
        win::win_module_t module = win::LoadModule(path);
        // While the holder lives, the module is found by its path; once the scope ends it is gone,
        // so the destructor freed it.
        EXPECT_EQ(::GetModuleHandleW(path.c_str()), module.GetHandle());
    }
    EXPECT_EQ(::GetModuleHandleW(path.c_str()), nullptr);
}

TEST(ModuleLoaderTest, FailuresNameWhatWasAskedFor)
{
    auto load = test::ThrownBy<exc::win_sys_exc_t>([] { win::LoadModule(L"no_such_module_zorvo.dll"); });
    EXPECT_NE(
        std::string(load.what()).find("Dynamic library cannot be loaded. Path to library: [no_such_module_zorvo.dll]."),
        std::string::npos);

    win::win_module_t module = win::LoadModule(L"version.dll");
    auto proc = test::ThrownBy<exc::win_sys_exc_t>([&] { win::GetModuleProc(module, "NoSuch"); });
    // The code is the Win32 error from the failed lookup.
    EXPECT_EQ(proc.GetCode(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(std::string(proc.what())
                  .find("Cannot get address to an exported function. Procedure name: [NoSuch]. Path to library: "
                        "[version.dll]."),
              std::string::npos);
}

}  // namespace
