/*
 * Tests exc::CMinHookExc, which turns MinHook status codes into message text and keeps the status.
 * It also tests APIHook, which finds a function in the first module of a semicolon-separated list
 * that exports it and creates a disabled MinHook hook on it. APIHook enables and disables the hook
 * on request and removes it when destroyed. Detours reach the original function through the
 * trampoline that the hook hands out, kept in globals. Each hook test initializes MinHook in SetUp
 * and uninitializes it in TearDown. Module names must be bare system library names or full paths,
 * and a module that APIHook loaded itself is unloaded again with it.
 */
#include "converter/registry/api_hook.h"
#include "converter/registry/minhook_exc.h"

#include "framework/strings/hex_text.h"
#include "platform/minhook/detour_guard.h"
#include "platform/minhook/minhook.h"
#include "platform/system_modules.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::Message;
using test::ThrownBy;

using RegFlushKeyFn = LONG(HKEY);
using RegDeleteKeyTransactedWFn = LONG(HKEY, const wchar_t*, REGSAM, DWORD, HANDLE, void*);

// Trampoline to the original RegFlushKey; it is set from the hook before the hook is enabled,
// because the detour calls it.
RegFlushKeyFn* g_flush = nullptr;
// Counts calls that went through the detour; a call made while the hook is disabled leaves it
// unchanged.
std::atomic<int> g_flushCalls{0};

LONG DetourRegFlushKey(HKEY key)
{
    minhook::detour_guard_t guard(g_flush);
    ++g_flushCalls;
    // Forwards through the trampoline, so the caller gets the real function's result.
    return g_flush(key);
}

RegDeleteKeyTransactedWFn* g_deleteTransacted = nullptr;

LONG DetourRegDeleteKeyTransactedW(HKEY key, const wchar_t* subKey, REGSAM view, DWORD reserved, HANDLE transaction,
                                   void* extended)
{
    minhook::detour_guard_t guard(g_deleteTransacted);
    return g_deleteTransacted(key, subKey, view, reserved, transaction, extended);
}

// Casts a detour with RegFlushKey's signature to the void* that APIHook takes; other signatures
// are cast where they are used.
void* Detour(LONG (*detour)(HKEY))
{
    return reinterpret_cast<void*>(detour);
}

// The export's address in a module already loaded in the process.
void* Export(const char* module, const char* function)
{
    return reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA(module), function));
}

// The message texts of an exception, leaving out parts marked as trace.
std::vector<std::string> MessageTexts(const exc::exc_base_t& e)
{
    std::vector<std::string> texts;
    for (const auto& part : e.GetParts()) {
        if (!part.trace)
            texts.push_back(part.text);
    }
    return texts;
}

// Counts captured log lines that contain text anywhere in them.
std::size_t LinesContaining(const test::LogCapture& capture, const std::string& text)
{
    std::size_t count = 0;
    for (const std::string& line : capture.Lines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// GetModuleHandleA only looks the module up and does not load it.
bool IsLoaded(const char* module)
{
    return ::GetModuleHandleA(module) != nullptr;
}

TEST(CMinHookExc, StatusTexts)
{
    // Codes 0 to 10 and -1 have fixed texts; any other value is reported with its number in
    // quotes.
    const std::pair<int, const char*> cases[] = {
        {0, "Successful."},
        {1, "MinHook is already initialized."},
        {2, "MinHook is not initialized yet, or already uninitialized."},
        {3, "The hook for the specified target function is already created."},
        {4, "The hook for the specified target function is not created yet."},
        {5, "The hook for the specified target function is already enabled."},
        {6, "The hook for the specified target function is not enabled yet, or already disabled."},
        {7, "The specified pointer is invalid. It points the address of non-allocated and/or non-executable region."},
        {8, "The specified target function cannot be hooked."},
        {9, "Failed to allocate memory."},
        {10, "Failed to change the memory protection."},
        {-1, "Unknown error."},
        {11, "Unknown MH_STATUS: '11'."},
        {-2, "Unknown MH_STATUS: '-2'."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, exc::CMinHookExc::StatusToString(static_cast<MH_STATUS>(c.first))) << c.first;
}

TEST(CMinHookExc, StatusTextComesBeforeTheCallersTextAndCopiesKeepTypeAndStatus)
{
    // The status text comes first, then the caller's text.
    const exc::CMinHookExc e("Failed to enable hook 0x00007ff812345678.", MH_ERROR_NOT_CREATED);
    EXPECT_EQ(std::vector<exc::message_part_t>(
                  {Message("The hook for the specified target function is not created yet."),
                   Message("Failed to enable hook 0x00007ff812345678.")}),
              e.GetParts());
    EXPECT_EQ(MH_ERROR_NOT_CREATED, e.GetStatus());

    // The clone keeps the dynamic type and the status, and Rethrow throws it as CMinHookExc again.
    const boost::shared_ptr<exc::exc_base_t> clone = e.Clone();
    const auto* typed = dynamic_cast<const exc::CMinHookExc*>(clone.get());
    ASSERT_NE(nullptr, typed);
    EXPECT_EQ(MH_ERROR_NOT_CREATED, typed->GetStatus());
    EXPECT_EQ(e.GetParts(), typed->GetParts());
    const exc::CMinHookExc rethrown = ThrownBy<exc::CMinHookExc>([&] { clone->Rethrow(); });
    EXPECT_EQ(MH_ERROR_NOT_CREATED, rethrown.GetStatus());
}

class APIHookTest : public ::testing::Test {
protected:
    // A failing initialize stops the test before any hook is made.
    void SetUp() override { ASSERT_EQ(MH_OK, MH_Initialize()); }
    void TearDown() override { EXPECT_EQ(MH_OK, MH_Uninitialize()); }
};

TEST_F(APIHookTest, CreatedDisabledThenSwitchedIdempotentlyAndRemovedWithItsOwner)
{
    void* target = Export("advapi32.dll", "RegFlushKey");
    const auto flush = reinterpret_cast<RegFlushKeyFn*>(target);
    g_flushCalls = 0;
    {
        const auto hook = std::make_shared<APIHook>("advapi32.dll", "RegFlushKey", Detour(&DetourRegFlushKey));
        EXPECT_EQ(target, hook->GetTarget());
        // The trampoline is stored before any call can reach the detour, which forwards to it.
        g_flush = reinterpret_cast<RegFlushKeyFn*>(hook->GetTrampoline());
        ASSERT_NE(nullptr, g_flush);
        EXPECT_EQ(ERROR_SUCCESS, flush(HKEY_CURRENT_USER));
        // A new hook starts disabled, so the call does not reach the detour.
        EXPECT_EQ(0, g_flushCalls.load());

        hook->Enable();
        // A second Enable does not throw, and one call is still counted once.
        hook->Enable();
        EXPECT_EQ(ERROR_SUCCESS, flush(HKEY_CURRENT_USER));
        EXPECT_EQ(1, g_flushCalls.load());
        hook->Disable();
        // Disable is repeatable too; the next call is no longer counted.
        hook->Disable();
        EXPECT_EQ(ERROR_SUCCESS, flush(HKEY_CURRENT_USER));
        EXPECT_EQ(1, g_flushCalls.load());
        // The hook is left enabled, so the owner's destruction must both disable and remove it.
        hook->Enable();
    }
    EXPECT_EQ(ERROR_SUCCESS, flush(HKEY_CURRENT_USER));
    // Once the owner is gone, calls no longer reach the detour.
    EXPECT_EQ(1, g_flushCalls.load());
    // Removed: the target can be hooked again.
    EXPECT_EQ(MH_OK, MH_CreateHook(target, Detour(&DetourRegFlushKey), nullptr));
}

TEST_F(APIHookTest, TakesTheFirstModuleThatExportsTheFunction)
{
    test::LogCapture capture;
    // The missing first module is logged once and skipped, and the target comes from advapi32.
    const auto hook = std::make_shared<APIHook>("nosuch.dll;advapi32.dll", "RegFlushKey", Detour(&DetourRegFlushKey));
    EXPECT_EQ(Export("advapi32.dll", "RegFlushKey"), hook->GetTarget());
    EXPECT_EQ(1u, LinesContaining(capture, "Failed to load library."));
}

TEST_F(APIHookTest, AFunctionNoModuleExportsFailsWithTheModuleList)
{
    test::LogCapture capture;
    // No module exports the name: the exception lists the whole module list, and the load failure
    // and the lookup failure are each logged once.
    const auto e = ThrownBy<exc::runtime_exc_t>(
        [] { APIHook("nosuch.dll;kernel32.dll", "NoSuchFunction", Detour(&DetourRegFlushKey)); });
    EXPECT_EQ(std::vector<exc::message_part_t>(
                  {Message("Failed to retrieve the address of the function from libraries: 'nosuch.dll;kernel32.dll'"),
                   Message("Failed to initialize the hook. Module: 'nosuch.dll;kernel32.dll', function: "
                           "'NoSuchFunction'.")}),
              e.GetParts());
    EXPECT_EQ(1u, LinesContaining(capture, "Failed to load library."));
    EXPECT_EQ(1u, LinesContaining(capture, "Failed to retrieve the address of the function."));
}

TEST_F(APIHookTest, EngineFailuresCarryTheirStatusInsideTheContext)
{
    // first keeps a hook on RegFlushKey alive, so a second hook on the same target fails with
    // MH_ERROR_ALREADY_CREATED.
    const auto first = std::make_shared<APIHook>("advapi32.dll", "RegFlushKey", Detour(&DetourRegFlushKey));
    const auto twice =
        ThrownBy<exc::CMinHookExc>([] { APIHook("advapi32.dll", "RegFlushKey", Detour(&DetourRegFlushKey)); });
    EXPECT_EQ(MH_ERROR_ALREADY_CREATED, twice.GetStatus());
    // The parts run from the innermost, the MinHook status, out to the construction context.
    EXPECT_EQ(std::vector<std::string>({"The hook for the specified target function is already created.",
                                        "Failed to create the hook.",
                                        "Failed to initialize the hook. Module: 'advapi32.dll', function: "
                                        "'RegFlushKey'."}),
              MessageTexts(twice));

    test::LogCapture capture;
    // A null detour is refused as CZorvoInternalError, and the context part is still added.
    const auto noDetour =
        ThrownBy<exc::CZorvoInternalError>([] { APIHook("advapi32.dll", "RegDeleteValueW", nullptr); });
    EXPECT_EQ(std::vector<std::string>({"The address of the hook function cannot be null.",
                                        "Failed to initialize the hook. Module: 'advapi32.dll', function: "
                                        "'RegDeleteValueW'."}),
              MessageTexts(noDetour));
}

TEST_F(APIHookTest, SwitchAndRemovalFailuresNameTheTarget)
{
    auto hook = std::make_shared<APIHook>("advapi32.dll", "RegFlushKey", Detour(&DetourRegFlushKey));
    // The hook is removed directly through MinHook, so every later MinHook call on this target
    // fails.
    ASSERT_EQ(MH_OK, MH_RemoveHook(hook->GetTarget()));
    // The target address in the hex form that the messages use.
    const std::string address =
        strings::ToHexString(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hook->GetTarget())));
    const auto enable = ThrownBy<exc::CMinHookExc>([&] { hook->Enable(); });
    EXPECT_EQ(std::vector<exc::message_part_t>(
                  {Message("The hook for the specified target function is not created yet."),
                   Message("Failed to enable hook " + address + ".")}),
              enable.GetParts());
    const auto disable = ThrownBy<exc::CMinHookExc>([&] { hook->Disable(); });
    // Only the last part is compared; it names the same address.
    EXPECT_EQ(Message("Failed to disable hook " + address + "."), disable.GetParts().back());

    // Removal is logged, never thrown.
    test::LogCapture capture;
    // The destructor's removal also fails, and that is logged once.
    hook.reset();
    EXPECT_EQ(1u, LinesContaining(capture, "Failed to remove the hook."));
}

TEST_F(APIHookTest, UnloadsOnlyTheModuleItLoadedItself)
{
    const std::string standInPath = platform::StandInModule();
    const char* standIn = standInPath.c_str();
    ASSERT_FALSE(IsLoaded(standIn));
    // The list is advapi32.dll followed by the full path of StandInModule's library, as the last
    // test in this file checks.
    const std::string advapi32 = platform::SystemModuleList("advapi32.dll");
    {
        // Found in advapi32 first: the stand-in is never loaded.
        const auto hook = std::make_shared<APIHook>(advapi32, "RegFlushKey", Detour(&DetourRegFlushKey));
        // The first module exports the function, so the second entry is never loaded.
        EXPECT_FALSE(IsLoaded(standIn));
    }
    {
        void* detour = reinterpret_cast<void*>(&DetourRegDeleteKeyTransactedW);
        // Here the function is taken from the second entry, which APIHook loads.
        const auto hook = std::make_shared<APIHook>(advapi32, "RegDeleteKeyTransactedW", detour);
        EXPECT_TRUE(IsLoaded(standIn));
        g_deleteTransacted = reinterpret_cast<RegDeleteKeyTransactedWFn*>(hook->GetTrampoline());
        hook->Enable();
        const auto function = reinterpret_cast<RegDeleteKeyTransactedWFn*>(hook->GetTarget());
        // The call goes through the detour and the trampoline and returns what that module's
        // function returns.
        EXPECT_EQ(ERROR_CALL_NOT_IMPLEMENTED, function(HKEY_CURRENT_USER, L"x", 0, 0, nullptr, nullptr));
    }
    // Destroying the hook unloads the module it loaded.
    EXPECT_FALSE(IsLoaded(standIn));
    // A construction that fails unloads it again.
    EXPECT_THROW(APIHook(standIn, "NoSuchFunction", Detour(&DetourRegFlushKey)), exc::runtime_exc_t);
    EXPECT_FALSE(IsLoaded(standIn));
}

// A name that the loader would search for in the program's folder, the
// current folder or the PATH is refused before anything is loaded.
TEST_F(APIHookTest, RefusesModuleNamesThatAreNeitherBareNorFullPaths)
{
    // Empty, dot, relative, forward-slash, drive-relative, root-relative and drive-only names.
    const std::string refused[] = {
        "",        ".", "..", "stubs\\x.dll", ".\\advapi32.dll", "..\\x.dll", "x/advapi32.dll", "C:advapi32.dll",
        "\\x.dll", "C:"};
    for (const std::string& name : refused) {
        test::LogCapture capture;
        // The refused name comes after a valid module and is still refused with nothing logged, so
        // names are checked before any module is loaded.
        const std::string list = "advapi32.dll;" + name;
        const auto e = ThrownBy<exc::runtime_exc_t>([&] { APIHook(list, "RegFlushKey", Detour(&DetourRegFlushKey)); });
        EXPECT_EQ(std::vector<std::string>(
                      {"Module name '" + name + "' is neither the file name of a system library nor a full path.",
                       "Failed to initialize the hook. Module: '" + list + "', function: 'RegFlushKey'."}),
                  MessageTexts(e))
            << name;
        EXPECT_EQ(0u, capture.Lines().size()) << name;
    }
}

// A bare name is a system library's: the stand-in beside the program is not
// found under its bare name; under its full path it is.
TEST_F(APIHookTest, BareNamesAreLookedForInTheSystemFolderAlone)
{
    const std::string standIn = platform::StandInModule();
    // The file exists beside the program.
    ASSERT_TRUE(::GetFileAttributesA(standIn.c_str()) != INVALID_FILE_ATTRIBUTES) << standIn;
    void* detour = reinterpret_cast<void*>(&DetourRegDeleteKeyTransactedW);
    {
        test::LogCapture capture;
        // Under its bare file name it is looked for in the system folder only and not found; one
        // load failure is logged, and nothing stays loaded.
        EXPECT_THROW(APIHook(platform::StandInFileName(), "RegDeleteKeyTransactedW", detour), exc::runtime_exc_t);
        EXPECT_EQ(1u, LinesContaining(capture, "Failed to load library."));
        EXPECT_FALSE(IsLoaded(standIn.c_str()));
    }
    // Under its full path it loads, and the target is its own export.
    const auto hook = std::make_shared<APIHook>(standIn, "RegDeleteKeyTransactedW", detour);
    EXPECT_TRUE(IsLoaded(standIn.c_str()));
    EXPECT_EQ(Export(standIn.c_str(), "RegDeleteKeyTransactedW"), hook->GetTarget());
    // The system's own libraries are found by their bare names, in any case.
    const std::pair<const char*, const char*> system[] = {{"ADVAPI32.DLL", "RegFlushKey"},
                                                          {"ntdll.dll", "RtlHashUnicodeString"}};
    for (const auto& c : system) {
        test::LogCapture capture;
        // Each system export is found with nothing logged; the hook is never enabled, so the
        // detour's signature is never called for RtlHashUnicodeString.
        EXPECT_EQ(Export(c.first, c.second),
                  std::make_shared<APIHook>(c.first, c.second, Detour(&DetourRegFlushKey))->GetTarget())
            << c.first;
        EXPECT_EQ(0u, capture.Lines().size()) << c.first;
    }
}

// The stand-in is named by its full path beside the module of this code.
TEST(SystemModuleLists, NameTheStandInByItsFullPathBesideThisModule)
{
    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::wstring folder(program, length);
    // Keeps the trailing backslash: for example, "C:\t\run.exe" becomes "C:\t\".
    folder.erase(folder.find_last_of(L'\\') + 1);
    // The folder is narrowed one wchar_t at a time before the file name is appended.
    const std::string expected = std::string(folder.begin(), folder.end()) + platform::StandInFileName();
    EXPECT_EQ(expected, platform::StandInModule());
    // The system name comes first in the list, then the full path.
    EXPECT_EQ("advapi32.dll;" + expected, platform::SystemModuleList("advapi32.dll"));
}

}  // namespace
