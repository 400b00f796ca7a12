/*
 * Tests GetNativeKeyPath, which turns a registry handle into the kernel's object path starting
 * with \\REGISTRY. Predefined roots map to fixed or computed names, and open keys are resolved by
 * the system. Closed handles raise exc::CNtStatusExc carrying the status, and the performance and
 * dynamic-data pseudo-keys are rejected.
 */
#include "converter/registry/native_key_path.h"

#include "converter/common/nt_status_exc.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using Windows::Registry::GetNativeKeyPath;

// Upper-cases a copy in place, so comparisons ignore the letter case the system uses for each path
// component.
std::wstring Folded(std::wstring text)
{
    ::CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

TEST(NativeKeyPath, PredefinedKeysHaveFixedNames)
{
    EXPECT_EQ(L"\\REGISTRY\\MACHINE", GetNativeKeyPath(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(L"\\REGISTRY\\USERS", GetNativeKeyPath(HKEY_USERS));
    EXPECT_EQ(L"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes", GetNativeKeyPath(HKEY_CLASSES_ROOT));
}

TEST(NativeKeyPath, OpenKeysAsTheKernelNamesThem)
{
    HKEY select = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Select", 0, KEY_READ, &select));
    // The case of the returned components follows the registry, so the check compares folded text.
    const std::wstring path = Folded(GetNativeKeyPath(select));
    ::RegCloseKey(select);
    EXPECT_EQ(L"\\REGISTRY\\MACHINE\\SYSTEM\\SELECT", path);
}

TEST(NativeKeyPath, TheCurrentUserIsComputedOnceForAllThreads)
{
    std::wstring first;
    std::wstring second;
    // Two threads race to the first HKEY_CURRENT_USER lookup, and both must get the same string.
    std::thread a([&] { first = GetNativeKeyPath(HKEY_CURRENT_USER); });
    std::thread b([&] { second = GetNativeKeyPath(HKEY_CURRENT_USER); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    // The path must begin with the per-user hive prefix followed by the start of a SID.
    EXPECT_EQ(0u, Folded(first).find(L"\\REGISTRY\\USER\\S-1-5-"));
}

TEST(NativeKeyPath, TheCurrentConfigurationIsTheCurrentHardwareProfile)
{
    const std::wstring path = Folded(GetNativeKeyPath(HKEY_CURRENT_CONFIG));
    EXPECT_EQ(0u, path.find(L"\\REGISTRY\\MACHINE\\SYSTEM\\"));
    EXPECT_NE(std::wstring::npos, path.find(L"\\HARDWARE PROFILES\\CURRENT"));
    // A second call must return the same path.
    EXPECT_EQ(path, Folded(GetNativeKeyPath(HKEY_CURRENT_CONFIG)));
}

TEST(NativeKeyPath, ClosedHandlesFailWithTheStatus)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM", 0, KEY_READ, &key));
    ::RegCloseKey(key);
    const auto e = test::ThrownBy<exc::CNtStatusExc>([&] { GetNativeKeyPath(key); });
    // The status is held as a signed 32-bit value, while the first message part prints it as
    // unsigned decimal: 0xC0000008 reads 3221225480.
    EXPECT_EQ(static_cast<std::int32_t>(0xC0000008), e.GetStatus());
    const auto parts = test::PartTexts(e);
    ASSERT_EQ(3u, parts.size());
    EXPECT_EQ("NT status code: 3221225480", parts[0]);
    EXPECT_EQ("Failed to get registry key path.", parts[2]);
}

TEST(NativeKeyPath, PseudoKeysAreNotImplemented)
{
    // Each of these handles must raise the same not-implemented error.
    for (const HKEY key : {HKEY_PERFORMANCE_DATA, HKEY_DYN_DATA, HKEY_CURRENT_USER_LOCAL_SETTINGS,
                           HKEY_PERFORMANCE_TEXT, HKEY_PERFORMANCE_NLSTEXT}) {
        const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { GetNativeKeyPath(key); });
        EXPECT_EQ(test::OnlyMessage("Not implemented."), e.GetParts());
    }
}

}  // namespace
