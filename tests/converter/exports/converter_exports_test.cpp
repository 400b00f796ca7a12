// The converter and registry handler exports: their argument checks run in
// their fixed order before anything else. The handler's own behaviour has a
// program of its own (handler/), since its hooks see every registry call.

#include "converter_dll.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using test::converter_dll_t;

// Every test goes through the one loaded DLL, so library state such as the log receiver is shared
// across tests.
const converter_dll_t& Dll()
{
    return converter_dll_t::Instance();
}

// The text the converter exports give once every argument check has passed, so a case that reaches
// it has passed them all.
const wchar_t kNotImplemented[] = L"Unable to execute an operation: method is not implemented.";

// Holds only the pointer arguments whose checks are tested. The BOOL and the two trailing nullptr
// arguments stay fixed in the call.
struct create_args_t {
    const GUID* sessionId;
    const wchar_t* offlineDir;
    HKEY drivers;
    HKEY system;
    const GUID* vmbusId;
    GUID* netCfgInstanceId;
};

TEST(ConverterExportsTest, CreateChecksItsPointersInOrder)
{
    const GUID session{1, 2, 3, {4}};
    const GUID vmbus{5, 6, 7, {8}};
    // A recognisable pattern in the out-parameter. It is compared byte for byte at the end to show
    // that no case wrote a result.
    const GUID untouched{0xabcdef01, 0x2345, 0x6789, {1, 2, 3, 4, 5, 6, 7, 8}};
    GUID result = untouched;
    const HKEY key = HKEY_LOCAL_MACHINE;
    // Each case fixes one more argument than the one before, so its message names the first
    // invalid pointer, in the order session, folder, drivers key, system key, vmbus, out GUID. The
    // all-null first case shows that the session check runs first. The fifth case, with both vmbus
    // and out GUID null, shows that vmbus is checked before the out GUID.
    const std::vector<std::pair<create_args_t, std::wstring>> cases = {
        {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, L"Invalid pSessionId pointer."},
        {{&session, nullptr, key, key, &vmbus, &result}, L"Invalid offlineDir pointer."},
        {{&session, L"C:\\", nullptr, key, &vmbus, &result}, L"Invalid hDriversRegKey pointer."},
        {{&session, L"C:\\", key, nullptr, &vmbus, &result}, L"Invalid hSystemRegKey pointer."},
        {{&session, L"C:\\", key, key, nullptr, nullptr}, L"Invalid pVmbusId pointer."},
        {{&session, L"C:\\", key, key, &vmbus, nullptr}, L"Invalid pNetCfgInstanceId pointer."},
        {{&session, L"C:\\", key, key, &vmbus, &result}, kNotImplemented},
    };
    for (const auto& c : cases) {
        const create_args_t& a = c.first;
        // Every case returns 1, the fully valid one included. TakeLastError also takes the text
        // away, so each case reads only its own message.
        EXPECT_EQ(Dll().CreateHvNic(a.sessionId, a.offlineDir, FALSE, a.drivers, a.system, a.vmbusId, nullptr, nullptr,
                                    a.netCfgInstanceId),
                  1);
        EXPECT_EQ(Dll().TakeLastError(), c.second);
    }
    EXPECT_EQ(std::memcmp(&result, &untouched, sizeof(GUID)), 0);
}

struct stage_args_t {
    const GUID* sessionId;
    const wchar_t* offlineDir;
    HKEY drivers;
    BOOL* result;
};

TEST(ConverterExportsTest, StageChecksNamedArgumentsFirstThenTheOpenOnes)
{
    const GUID session{1, 2, 3, {4}};
    // 7 is neither TRUE nor FALSE, so any write to the result would show.
    BOOL staged = 7;
    const HKEY key = HKEY_LOCAL_MACHINE;
    // Unlike Create, StageHvNic checks offlineDir and the drivers key before pSessionId, even
    // though the session comes first in its parameter list. That is why the all-null case names
    // offlineDir.
    const std::vector<std::pair<stage_args_t, std::wstring>> cases = {
        {{nullptr, nullptr, nullptr, nullptr}, L"Invalid offlineDir pointer."},
        {{nullptr, L"C:\\", nullptr, nullptr}, L"Invalid hDriversRegKey pointer."},
        {{nullptr, L"C:\\", key, nullptr}, L"Invalid pSessionId pointer."},
        {{&session, L"C:\\", key, nullptr}, L"Invalid pResult pointer."},
        {{&session, L"C:\\", key, &staged}, kNotImplemented},
    };
    for (const auto& c : cases) {
        const stage_args_t& a = c.first;
        EXPECT_EQ(Dll().StageHvNic(a.sessionId, a.offlineDir, TRUE, a.drivers, a.result), 1);
        EXPECT_EQ(Dll().TakeLastError(), c.second);
    }
    EXPECT_EQ(staged, 7);
}

TEST(RegistryHandlerExportsTest, ChecksComeFirstAndUnknownHandlesFail)
{
    // Handle 0x1234 was never created, so every call that gets past its own pointer checks fails
    // on the lookup with this message.
    const std::wstring noSuchObject = L"Failed to get object by its id: no such object";
    void* const handle = reinterpret_cast<void*>(0x1234);
    BOOL flag = 7;
    std::int32_t cookie = 7;
    EXPECT_EQ(Dll().HandlerEnable(handle, TRUE), 1);
    EXPECT_EQ(Dll().TakeLastError(), noSuchObject);
    // A null out-pointer wins over the unknown handle, so this pointer check runs before the
    // lookup.
    EXPECT_EQ(Dll().HandlerIsEnabled(handle, nullptr), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pValue pointer.");
    EXPECT_EQ(Dll().HandlerIsEnabled(handle, &flag), 1);
    EXPECT_EQ(Dll().TakeLastError(), noSuchObject);
    EXPECT_EQ(Dll().HandlerRemoveCallback(handle, 1, &flag), 1);
    EXPECT_EQ(Dll().TakeLastError(), noSuchObject);
    // A null callback with an unknown handle still gives the lookup message, so for SetCallback
    // the lookup comes before the callback check.
    EXPECT_EQ(Dll().HandlerSetCallback(handle, nullptr, &cookie), 1);
    EXPECT_EQ(Dll().TakeLastError(), noSuchObject);
    // Neither out-value changed: the failed calls wrote nothing.
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(cookie, 7);
}

TEST(RegistryHandlerExportsTest, QueryKeyNameChecksHandleThenOutParameter)
{
    BSTR name = nullptr;
    // A null handle is reported first. With a valid handle, the null out-parameter gets its own
    // message, spelled "pvalue" exactly as the export gives it.
    EXPECT_EQ(Dll().QueryKeyName(nullptr, &name), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid handle pointer.");
    EXPECT_EQ(Dll().QueryKeyName(HKEY_LOCAL_MACHINE, nullptr), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pvalue pointer.");
    EXPECT_EQ(name, nullptr);
}

TEST(CommonExportsTest, DestroyOfAnythingUnregisteredSucceeds)
{
    // Null, and an id never registered, both succeed, and the same id succeeds again on a second
    // Destroy.
    EXPECT_EQ(Dll().Destroy(nullptr), 0);
    EXPECT_EQ(Dll().Destroy(reinterpret_cast<void*>(0x1234)), 0);
    EXPECT_EQ(Dll().Destroy(reinterpret_cast<void*>(0x1234)), 0);
    // Empty, not "<null>": the export gives an empty text when nothing is stored, which shows that
    // none of the three calls left an error.
    EXPECT_EQ(Dll().TakeLastError(), L"");
}

}  // namespace
