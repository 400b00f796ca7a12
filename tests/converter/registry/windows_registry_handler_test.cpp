// The registry handler in-process, with the library's own registry work: the
// undo writes of an emulated transaction are reported like any others.

#include "converter/registry/windows_registry_handler.h"
#include "platform/ktm/ktm.h"
#include "platform/ktm/registry_gate.h"
#include "platform/system_modules.h"

#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/recording_callback.h"
#include "support/scratch_key.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace {

// The static_cast moves to the host callback base subobject first, so the reinterpreted pointer
// addresses that base and not the start of the recording object.
IWindowsRegistryCallback* AsCallback(test::recording_callback_t& callback)
{
    return reinterpret_cast<IWindowsRegistryCallback*>(static_cast<test::host_registry_callback_t*>(&callback));
}

// The size counts the terminator, so "new" is (3 + 1) * 2 = 8 bytes.
void SetText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    EXPECT_EQ(ERROR_SUCCESS, platform::reg::SetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

// With emulation and the handler enabled, the test's two writes through a transacted key are
// reported, and so are the undo writes that closing the transaction uncommitted performs.
TEST(WindowsRegistryHandler, UndoWritesOfAnEmulatedTransactionAreReported)
{
    ASSERT_TRUE(platform::ktm::RequestEmulation());
    // The handler's lines stay here rather than wait for a later test's receiver.
    test::LogCapture capture;
    // The scratch key under HKEY_CURRENT_USER starts with Kept=old, which the rollback must
    // restore.
    test::scratch_key_t scratch(HKEY_CURRENT_USER);
    scratch.PutText(L"Kept", REG_SZ, L"old");
    test::recording_callback_t callback;
    // The scratch key's last path part, with its leading backslash, picks out the callback calls
    // that concern this key.
    const std::wstring name = scratch.Path().substr(scratch.Path().rfind(L'\\'));
    {
        Windows::CWindowsRegistryHandler handler;
        // The callback is added before Enable, so the first write is already reported; the cookie
        // is kept for the removal.
        const std::int32_t cookie = Windows::CWindowsRegistryHandler::AddCallback(AsCallback(callback));
        handler.Enable(true);
        const HANDLE transaction = platform::ktm::CreateTransaction(L"Test");
        ASSERT_NE(transaction, INVALID_HANDLE_VALUE);
        HKEY root = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, platform::ktm::RegOpenKeyTransacted(scratch.Root(), scratch.Path().c_str(), 0,
                                                                     KEY_ALL_ACCESS, &root, transaction));
        SetText(root, L"Kept", L"new");
        SetText(root, L"Added", L"x");
        EXPECT_EQ(ERROR_SUCCESS, platform::reg::CloseKey(root));
        // Closing the only transaction handle without a commit ends it rolled back; the undo
        // writes happen here, while the handler is still enabled.
        EXPECT_TRUE(platform::ktm::CloseTransaction(transaction));
        handler.Enable(false);
        // Removal happens inside the scope, before the handler is destroyed.
        EXPECT_TRUE(Windows::CWindowsRegistryHandler::RemoveCallback(cookie));
    }
    // Kept holds "old" again, terminator included.
    EXPECT_EQ(scratch.Raw(L"Kept").second, test::WideBytes(std::wstring(L"old") + L'\0'));
    // Added is expected gone after the rollback, reading as type REG_NONE.
    EXPECT_EQ(scratch.Raw(L"Added").first, static_cast<DWORD>(REG_NONE));

    std::vector<std::wstring> before;
    // The data is UTF-16 with its terminator: 8 bytes for "new" give 8 / 2 - 1 = 3 characters.
    for (const test::callback_call_t& call : callback.CallsUnder(name)) {
        if (call.slot == 13)
            before.push_back(
                L"set " + call.name.value_or(L"") + L"=" +
                std::wstring(reinterpret_cast<const wchar_t*>(call.data.data()), call.data.size() / 2 - 1));
        else if (call.slot == 7)
            before.push_back(L"delete " + call.name.value_or(L""));
    }
    // The first two entries are the test's own writes, in order; the last two are the undo writes.
    const std::vector<std::wstring> expected = {L"set Kept=new", L"set Added=x", L"delete Added", L"set Kept=old"};
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before[0], expected[0]);
    EXPECT_EQ(before[1], expected[1]);
    // The undo order is the journal's; both undo writes are reported.
    EXPECT_TRUE((before[2] == expected[2] && before[3] == expected[3]) ||
                (before[2] == expected[3] && before[3] == expected[2]));
    // After RemoveCallback the callback is left with only its own reference.
    EXPECT_EQ(callback.references, 1);
}

// A hook that cannot be made aborts the handler's construction, and RegCreateKeyA's entry bytes
// show that no hook stays behind.
TEST(WindowsRegistryHandler, AFunctionThatCannotBeHookedFailsTheInstallAndLeavesNoHook)
{
    test::LogCapture capture;
    const auto* createKey = reinterpret_cast<const unsigned char*>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"advapi32.dll"), "RegCreateKeyA")));
    ASSERT_NE(createKey, nullptr);
    // The first five bytes of RegCreateKeyA, kept to see later whether that function is patched.
    const std::vector<unsigned char> original(createKey, createKey + 5);
    // Without the stand-in, Wine's advapi32 lacks RegDeleteKeyTransactedA.
    platform::UseStandInModule(false);
    // Construction must throw; reaching the next line fails the test.
    try {
        Windows::CWindowsRegistryHandler handler;
        ADD_FAILURE() << "the handler was built";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "Failed to initialize the hook. Module: 'advapi32.dll', function: 'RegDeleteKeyTransactedA'."),
                  std::string::npos)
            << e.what();
    }
    platform::UseStandInModule(true);
    // After the failed install RegCreateKeyA is exactly as it was.
    EXPECT_EQ(std::vector<unsigned char>(createKey, createKey + 5), original);
    bool logged = false;
    for (const std::string& line : capture.Lines())
        logged = logged || line.find("Failed to install Windows Registry handler") != std::string::npos;
    // The failure is also written to the log, not only thrown.
    EXPECT_TRUE(logged);
    // The next attempt, with the stand-in, works.
    Windows::CWindowsRegistryHandler handler;
    handler.Enable(true);
    // Once enabled, the same five bytes differ, so the comparison above does detect a hook.
    EXPECT_NE(std::vector<unsigned char>(createKey, createKey + 5), original);
}

// The counter runs through the negative numbers after the largest one, and
// 0 is never issued: the call that would get it is refused.
TEST(WindowsRegistryHandler, CookieCounterWrapsAndNeverIssuesZero)
{
    using Windows::CWindowsRegistryHandler;
    test::recording_callback_t callback;
    std::vector<std::int32_t> issued;
    // Starting at max - 1, the next two cookies are the largest value and then, wrapping, the
    // smallest.
    CWindowsRegistryHandler::SetLastCookie(std::numeric_limits<std::int32_t>::max() - 1);
    issued.push_back(CWindowsRegistryHandler::AddCallback(AsCallback(callback)));
    issued.push_back(CWindowsRegistryHandler::AddCallback(AsCallback(callback)));
    // From -2 the next cookie is -1; the call after that would get 0 and is refused.
    CWindowsRegistryHandler::SetLastCookie(-2);
    issued.push_back(CWindowsRegistryHandler::AddCallback(AsCallback(callback)));
    const auto refused =
        test::ThrownBy<exc::runtime_exc_t>([&] { CWindowsRegistryHandler::AddCallback(AsCallback(callback)); });
    // The refused call still moved the counter past 0, so this one gets 1.
    issued.push_back(CWindowsRegistryHandler::AddCallback(AsCallback(callback)));

    EXPECT_EQ((std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::min(), -1, 1}),
              issued);
    EXPECT_EQ(test::OnlyMessage("Invalid cookie argument."), refused.GetParts());
    // Each issued cookie holds one reference on the callback, on top of the one it holds itself;
    // the refused call holds none.
    EXPECT_EQ(1 + static_cast<int>(issued.size()), callback.references);
    for (const std::int32_t cookie : issued)
        EXPECT_TRUE(CWindowsRegistryHandler::RemoveCallback(cookie));
    EXPECT_EQ(1, callback.references);
}

}  // namespace
