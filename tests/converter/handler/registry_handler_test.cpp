// The registry handler exports through the built DLL. Its hooks then see this
// test program's own registry calls, which the recording callbacks report.
// Keys are renamed only where they have no siblings: Wine mishandles a rename
// that keeps a key's sort position beside a sibling.

#include "support/recording_callback.h"

#include "converter/registry/registry_callback.h"
#include "exports/converter_dll.h"
#include "support/child_process.h"
#include "support/fake_library_logger.h"
#include "support/scratch_key.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using test::callback_call_t;
using test::converter_dll_t;
using test::recording_callback_t;

const converter_dll_t& Dll()
{
    return converter_dll_t::Instance();
}

// The text for a handle id the library does not know, including one already destroyed.
const wchar_t kNoSuchObject[] = L"Failed to get object by its id: no such object";

// The static_cast selects the host_registry_callback_t base and its address. The reinterpret_cast
// only relabels that address as the interface the exports take.
IWindowsRegistryCallback* AsCallback(recording_callback_t& callback)
{
    return reinterpret_cast<IWindowsRegistryCallback*>(static_cast<test::host_registry_callback_t*>(&callback));
}

// The functions the handler hooks, where it finds them: in advapi32, else in
// the stand-in module beside the program.
const std::vector<const char*> kHookedNames = {"RegCreateKeyA",
                                               "RegCreateKeyW",
                                               "RegCreateKeyExA",
                                               "RegCreateKeyExW",
                                               "RegCreateKeyTransactedA",
                                               "RegCreateKeyTransactedW",
                                               "RegDeleteKeyA",
                                               "RegDeleteKeyW",
                                               "RegDeleteKeyExA",
                                               "RegDeleteKeyExW",
                                               "RegDeleteKeyTransactedA",
                                               "RegDeleteKeyTransactedW",
                                               "RegDeleteTreeA",
                                               "RegDeleteTreeW",
                                               "RegDeleteValueA",
                                               "RegDeleteValueW",
                                               "RegDeleteKeyValueA",
                                               "RegDeleteKeyValueW",
                                               "RegFlushKey",
                                               "RegRenameKey",
                                               "RegSetValueA",
                                               "RegSetValueW",
                                               "RegSetValueExA",
                                               "RegSetValueExW",
                                               "RegSetKeyValueA",
                                               "RegSetKeyValueW",
                                               "RegSetKeySecurity",
                                               "SetSecurityInfo"};

// advapi32 is tried first, and ZorvoSysStubs.dll only for names advapi32 lacks. Both modules are
// loaded once, on first use, and kept. The result is null if neither module has the name.
void* HookedFunction(const char* name)
{
    static const HMODULE advapi = ::LoadLibraryW(L"advapi32.dll");
    static const HMODULE stubs = ::LoadLibraryW((test::TestProgramFolder() + L"\\ZorvoSysStubs.dll").c_str());
    FARPROC address = ::GetProcAddress(advapi, name);
    if (!address && stubs)
        address = ::GetProcAddress(stubs, name);
    return reinterpret_cast<void*>(address);
}

// Lets a test call the very address the handler patches, with the signature the test supplies.
template <typename F>
F Hooked(const char* name)
{
    return reinterpret_cast<F>(HookedFunction(name));
}

// The first bytes of every hooked function, where a hook writes its jump.
std::vector<std::vector<unsigned char>> FirstBytes()
{
    // Five bytes per function, the size of a near relative jump. A name neither module exports
    // gives an empty entry, which the tests assert against.
    std::vector<std::vector<unsigned char>> bytes;
    for (const char* name : kHookedNames) {
        const auto* code = static_cast<const unsigned char*>(HookedFunction(name));
        bytes.push_back(code ? std::vector<unsigned char>(code, code + 5) : std::vector<unsigned char>());
    }
    return bytes;
}

// Counts the reported calls in one slot. In these tests, for example, slot 13 is the before phase
// of a value write and slot 8 the after phase of a value delete.
std::size_t CountSlot(const std::vector<callback_call_t>& calls, int slot)
{
    std::size_t count = 0;
    for (const callback_call_t& call : calls)
        count += call.slot == slot ? 1 : 0;
    return count;
}

bool HasValue(HKEY key, const wchar_t* name)
{
    // Null type, data and size pointers ask only whether the value exists.
    return ::RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string PointerText(const void* pointer)
{
    char text[32];
    // 0x followed by 16 lower-case hex digits, the form in which the handler's log line shows a
    // callback's address.
    std::snprintf(text, sizeof(text), "0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

class RegistryHandlerTest : public ::testing::Test {
protected:
    // Every test starts with logger_ connected, so the handler's log lines can be read from it.
    RegistryHandlerTest() { EXPECT_EQ(Dll().Connect(&logger_), 0); }
    ~RegistryHandlerTest() override
    {
        // Each recorded cookie is removed through the first remaining handle before any handle is
        // destroyed. The removed flag is ignored, because a test may already have removed the
        // callback.
        if (!handles_.empty()) {
            BOOL removed = FALSE;
            for (std::int32_t cookie : cookies_)
                Dll().HandlerRemoveCallback(handles_.front(), cookie, &removed);
        }
        // Every handle still open is destroyed, and the last one removes the hooks. The receiver
        // reset then releases logger_ before the members are destroyed.
        for (void* handle : handles_)
            Dll().Destroy(handle);
        Dll().Initialize(L"", L"");
        Dll().TakeLastError();
        // The scratch key handle is closed last, after the hooks are gone.
        if (key_)
            ::RegCloseKey(key_);
    }

    void* Create()
    {
        // A null handle fails the test with the library's message, yet it is still recorded for
        // the destructor.
        void* const handle = Dll().HandlerCreate();
        EXPECT_NE(handle, nullptr) << test::Narrow(Dll().TakeLastError());
        handles_.push_back(handle);
        return handle;
    }
    void Destroy(void* handle)
    {
        EXPECT_EQ(Dll().Destroy(handle), 0);
        // Dropping the handle from handles_ keeps the destructor from destroying it a second time.
        // The handle must be one this fixture created.
        handles_.erase(std::find(handles_.begin(), handles_.end(), handle));
    }
    void* Enabled()
    {
        void* const handle = Create();
        EXPECT_EQ(Dll().HandlerEnable(handle, TRUE), 0);
        return handle;
    }
    // Records the cookie so the destructor removes the callback even if the test does not.
    std::int32_t Add(void* handle, recording_callback_t& callback)
    {
        std::int32_t cookie = 0;
        EXPECT_EQ(Dll().HandlerSetCallback(handle, AsCallback(callback), &cookie), 0);
        cookies_.push_back(cookie);
        return cookie;
    }
    // The scratch key, open for everything.
    HKEY Key()
    {
        // Opened on first use and kept until the destructor.
        if (!key_)
            key_ = scratch_.Open(KEY_ALL_ACCESS);
        return key_;
    }
    std::vector<callback_call_t> Seen(const recording_callback_t& callback) const
    {
        // Only calls on paths under the scratch key count, since the hooks also see every other
        // registry call this process makes.
        return callback.CallsUnder(scratch_.Path());
    }

    test::fake_library_logger_t logger_;
    // A fresh key under HKEY_CURRENT_USER for each test.
    test::scratch_key_t scratch_{HKEY_CURRENT_USER};
    HKEY key_ = nullptr;
    std::vector<void*> handles_;
    std::vector<std::int32_t> cookies_;
    recording_callback_t first_;
    recording_callback_t second_;
};

// First in this program: the cookie counter starts with the library.
TEST_F(RegistryHandlerTest, CookiesCountFromOneAndARefusedCallbackUsesOneUp)
{
    void* const handle = Create();
    std::int32_t cookie = -1;
    ASSERT_EQ(Dll().HandlerSetCallback(handle, AsCallback(first_), &cookie), 0);
    EXPECT_EQ(cookie, 1);
    // The null callback is refused, yet the counter still advances: the next cookie is 3, not 2.
    EXPECT_EQ(Dll().HandlerSetCallback(handle, nullptr, &cookie), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pCallback pointer.");
    ASSERT_EQ(Dll().HandlerSetCallback(handle, AsCallback(second_), &cookie), 0);
    EXPECT_EQ(cookie, 3);
    // Two references on first_: the test's and the library's.
    EXPECT_EQ(first_.references, 2);

    BOOL removed = 7;
    // Cookie 2 never reached a callback, so the call succeeds but reports FALSE.
    EXPECT_EQ(Dll().HandlerRemoveCallback(handle, 2, &removed), 0);
    EXPECT_EQ(removed, FALSE);
    EXPECT_EQ(Dll().HandlerRemoveCallback(handle, 3, &removed), 0);
    EXPECT_EQ(removed, TRUE);
    EXPECT_EQ(second_.references, 1);
    // Removing the same cookie a second time succeeds and finds nothing.
    EXPECT_EQ(Dll().HandlerRemoveCallback(handle, 3, &removed), 0);
    EXPECT_EQ(removed, FALSE);
    EXPECT_EQ(Dll().HandlerRemoveCallback(handle, 1, &removed), 0);
    EXPECT_EQ(removed, TRUE);
    EXPECT_EQ(first_.references, 1);
    // A null cookie pointer is refused without the callback being kept, so its count stays at 1.
    EXPECT_EQ(Dll().HandlerSetCallback(handle, AsCallback(first_), nullptr), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pCookie pointer.");
    EXPECT_EQ(first_.references, 1);

    // After Destroy, every handler export fails the lookup and writes nothing.
    Destroy(handle);
    BOOL flag = 7;
    EXPECT_EQ(Dll().HandlerEnable(handle, TRUE), 1);
    EXPECT_EQ(Dll().TakeLastError(), kNoSuchObject);
    EXPECT_EQ(Dll().HandlerIsEnabled(handle, &flag), 1);
    EXPECT_EQ(Dll().TakeLastError(), kNoSuchObject);
    EXPECT_EQ(Dll().HandlerSetCallback(handle, AsCallback(first_), &cookie), 1);
    EXPECT_EQ(Dll().TakeLastError(), kNoSuchObject);
    EXPECT_EQ(Dll().HandlerRemoveCallback(handle, 1, &flag), 1);
    EXPECT_EQ(Dll().TakeLastError(), kNoSuchObject);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(first_.references, 1);
}

TEST_F(RegistryHandlerTest, HandlesShareOneHandlerAndTheLastOneRemovesTheHooks)
{
    // Every hooked name must resolve. Its first bytes are kept for comparison with the hooked and
    // unhooked states.
    const auto original = FirstBytes();
    for (std::size_t i = 0; i < original.size(); ++i)
        ASSERT_FALSE(original[i].empty()) << kHookedNames[i];

    void* const one = Create();
    void* const two = Create();
    ASSERT_NE(one, two);
    // Enabling through one handle reads as enabled through the other, and every hooked function's
    // first bytes change.
    ASSERT_EQ(Dll().HandlerEnable(one, TRUE), 0);
    BOOL enabled = FALSE;
    ASSERT_EQ(Dll().HandlerIsEnabled(two, &enabled), 0);
    EXPECT_EQ(enabled, TRUE);
    const auto hooked = FirstBytes();
    for (std::size_t i = 0; i < original.size(); ++i)
        EXPECT_NE(hooked[i], original[i]) << kHookedNames[i];

    Add(two, first_);
    // Destroying one of two handles keeps the hooks, so the callback added through the other still
    // sees the write.
    Destroy(one);
    const DWORD data = 1;
    EXPECT_EQ(::RegSetValueExW(Key(), L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4), ERROR_SUCCESS);
    EXPECT_EQ(CountSlot(Seen(first_), 13), 1u) << "one handle left keeps the hooks";

    Destroy(two);
    // With the last handle gone, every function's first bytes are as they were, and the next write
    // is not reported.
    EXPECT_EQ(FirstBytes(), original);
    EXPECT_EQ(::RegSetValueExW(Key(), L"Y", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4), ERROR_SUCCESS);
    EXPECT_EQ(CountSlot(Seen(first_), 13), 1u);
    EXPECT_EQ(first_.references, 2) << "the callback stays registered without handlers";

    // A new handler starts disabled; switching twice switches once.
    void* const three = Create();
    ASSERT_EQ(Dll().HandlerIsEnabled(three, &enabled), 0);
    EXPECT_EQ(enabled, FALSE);
    EXPECT_EQ(FirstBytes(), original);
    EXPECT_EQ(Dll().HandlerEnable(three, TRUE), 0);
    const auto rehooked = FirstBytes();
    // A second enable leaves the bytes as the first enable wrote them.
    EXPECT_EQ(Dll().HandlerEnable(three, TRUE), 0);
    EXPECT_EQ(FirstBytes(), rehooked);
    for (std::size_t i = 0; i < original.size(); ++i)
        EXPECT_NE(rehooked[i], original[i]) << kHookedNames[i];
    EXPECT_EQ(::RegSetValueExW(Key(), L"Z", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4), ERROR_SUCCESS);
    EXPECT_EQ(CountSlot(Seen(first_), 13), 2u);
    // Disabling restores the original bytes while the handle itself remains.
    EXPECT_EQ(Dll().HandlerEnable(three, FALSE), 0);
    EXPECT_EQ(FirstBytes(), original);
    ASSERT_EQ(Dll().HandlerIsEnabled(three, &enabled), 0);
    EXPECT_EQ(enabled, FALSE);
}

TEST_F(RegistryHandlerTest, SetValueIsReportedToEachCallbackInOrderAroundTheFunction)
{
    void* const handle = Enabled();
    Add(handle, first_);
    Add(handle, second_);
    const HKEY key = Key();
    std::vector<bool> valueThere;
    // Runs inside every callback call for value X and records whether the value exists at that
    // moment.
    const auto probe = [&](callback_call_t& call) {
        if (call.name == std::wstring(L"X"))
            valueThere.push_back(HasValue(key, L"X"));
    };
    first_.probe = probe;
    second_.probe = probe;

    const DWORD data = 0x01020304;
    EXPECT_EQ(::RegSetValueExW(key, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4), ERROR_SUCCESS);

    const auto one = Seen(first_);
    const auto two = Seen(second_);
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 2u);
    // The expected interleaving is both before phases (slot 13), then both after phases (slot 14).
    // Each entry's sequence number must exceed the one before.
    const std::vector<const callback_call_t*> inOrder = {&one[0], &two[0], &one[1], &two[1]};
    const std::vector<int> slots = {13, 13, 14, 14};
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        const callback_call_t& call = *inOrder[i];
        EXPECT_EQ(call.slot, slots[i]);
        EXPECT_EQ(call.id, RegSetValueExW_Id);
        EXPECT_EQ(call.key, key);
        EXPECT_FALSE(call.subKey.has_value());
        EXPECT_EQ(call.name, std::wstring(L"X"));
        EXPECT_EQ(call.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(call.size, 4u);
        EXPECT_EQ(call.data, test::NumberBytes(data));
        if (i > 0) {
            EXPECT_LT(inOrder[i - 1]->sequence, call.sequence);
        }
    }
    // Only the after phase carries the function's result.
    EXPECT_EQ(one[1].result, std::optional<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(valueThere, (std::vector<bool>{false, false, true, true})) << "the function runs between the phases";

    // A failing call: its own result reaches the after phase and the caller.
    HKEY readOnly = scratch_.Open(KEY_READ);
    const LONG refused = ::RegSetValueExW(readOnly, L"R", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
    ::RegCloseKey(readOnly);
    EXPECT_NE(refused, ERROR_SUCCESS);
    const auto after = Seen(second_);
    // Two calls for X plus the before and after phases of the refused write.
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3].slot, 14);
    EXPECT_EQ(after[3].result, std::optional<LONG>(refused));
}

TEST_F(RegistryHandlerTest, EachFunctionReportsItsIdAndArguments)
{
    const HKEY key = Key();
    scratch_.CreateChild(L"Tree\\Leaf");
    scratch_.CreateChild(L"Plain");
    scratch_.CreateChild(L"Parent\\Old");
    scratch_.PutText(L"Gone", REG_SZ, L"x");
    scratch_.PutText(L"GoneToo", REG_SZ, L"x", L"Plain");
    // Enabled only after the keys and values are made, so the setup writes do not appear in the
    // report.
    void* const handle = Enabled();
    Add(handle, first_);
    // These four are resolved by name and called through the found address.
    const auto regRenameKey = Hooked<LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR)>("RegRenameKey");
    const auto regDeleteKeyTransactedW =
        Hooked<LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD, HANDLE, PVOID)>("RegDeleteKeyTransactedW");
    const auto regSetKeyValueW =
        Hooked<LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPCVOID, DWORD)>("RegSetKeyValueW");
    const auto regDeleteKeyValueW = Hooked<LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR)>("RegDeleteKeyValueW");

    // The after phase is expected in slot + 1. tree is 1 only for RegDeleteTreeW.
    struct case_t {
        const char* what;
        std::function<LONG()> call;
        int slot;
        std::int32_t id;
        std::optional<std::wstring> subKey;
        std::optional<std::wstring> name;
        DWORD tree;
        const HKEY* on = nullptr;  // the call's key, when not the scratch key
    };
    // A fresh descriptor with no owner, group or DACL. It serves both as the create attributes and
    // for RegSetKeySecurity.
    SECURITY_DESCRIPTOR descriptor;
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    HKEY opened = nullptr;
    HKEY tree = nullptr;
    const DWORD data = 5;
    // The cases run in order on shared keys. New is made and then deleted. Plain is still there
    // for the later cases because the transacted delete returns ERROR_CALL_NOT_IMPLEMENTED, as the
    // check on calls[9] expects.
    const std::vector<case_t> cases = {
        {"RegCreateKeyExW",
         [&] {
             const LONG r =
                 ::RegCreateKeyExW(key, L"New", 0, nullptr, 0, KEY_ALL_ACCESS, &attributes, &opened, nullptr);
             ::RegCloseKey(opened);
             return r;
         },
         3, RegCreateKeyExW_Id, L"New", std::nullopt, 0},
        {"RegCreateKeyA",
         [&] {
             const LONG r = ::RegCreateKeyA(key, "AnsiKey", &opened);
             ::RegCloseKey(opened);
             return r;
         },
         3, RegCreateKeyA_Id, L"AnsiKey", std::nullopt, 0},
        {"RegDeleteKeyW", [&] { return ::RegDeleteKeyW(key, L"New"); }, 5, RegDeleteKeyW_Id, L"New", std::nullopt, 0},
        {"RegDeleteTreeW null",
         [&] {
             // With a null subkey, RegDeleteTreeW empties Tree through the handle opened on it, so
             // the reported key is that handle rather than the scratch key.
             tree = scratch_.Open(KEY_ALL_ACCESS, L"Tree");
             return ::RegDeleteTreeW(tree, nullptr);
         },
         5, RegDeleteTreeW_Id, std::nullopt, std::nullopt, 1, &tree},
        {"RegDeleteKeyTransactedW", [&] { return regDeleteKeyTransactedW(key, L"Plain", 0, 0, nullptr, nullptr); }, 5,
         RegDeleteKeyTransactedW_Id, L"Plain", std::nullopt, 0},
        {"RegDeleteValueA", [&] { return ::RegDeleteValueA(key, "Gone"); }, 7, RegDeleteValueA_Id, std::nullopt,
         L"Gone", 0},
        {"RegDeleteKeyValueW", [&] { return regDeleteKeyValueW(key, L"Plain", L"GoneToo"); }, 7, RegDeleteKeyValueW_Id,
         L"Plain", L"GoneToo", 0},
        {"RegFlushKey", [&] { return ::RegFlushKey(key); }, 9, RegFlushKey_Id, std::nullopt, std::nullopt, 0},
        {"RegRenameKey", [&] { return regRenameKey(key, L"Parent\\Old", L"Renamed"); }, 11, RegRenameKey_Id,
         L"Parent\\Old", L"Renamed", 0},
        {"RegSetValueA", [&] { return ::RegSetValueA(key, "Plain", REG_SZ, "abc", 3); }, 13, RegSetValueA_Id, L"Plain",
         std::nullopt, 0},
        {"RegSetKeyValueW", [&] { return regSetKeyValueW(key, L"Plain", L"V", REG_DWORD, &data, 4); }, 13,
         RegSetKeyValueW_Id, L"Plain", L"V", 0},
        {"RegSetKeySecurity", [&] { return ::RegSetKeySecurity(key, GROUP_SECURITY_INFORMATION, &descriptor); }, 15,
         RegSetKeySecurity_Id, std::nullopt, std::nullopt, 0},
    };
    std::size_t seen = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const LONG result = c.call();
        const auto calls = Seen(first_);
        // Exactly one before and one after per case. seen is the running count, 2 per case, so it
        // indexes the current pair.
        ASSERT_EQ(calls.size(), seen + 2) << "each call is reported once";
        const callback_call_t& before = calls[seen];
        const callback_call_t& after = calls[seen + 1];
        seen = calls.size();
        EXPECT_EQ(before.slot, c.slot);
        EXPECT_EQ(after.slot, c.slot + 1);
        for (const callback_call_t* call : {&before, &after}) {
            EXPECT_EQ(call->id, c.id);
            // Both phases report the same id, key and arguments.
            EXPECT_EQ(call->key, c.on ? *c.on : key);
            EXPECT_EQ(call->subKey, c.subKey);
            EXPECT_EQ(call->name, c.name);
            EXPECT_EQ(call->tree, c.tree);
        }
        EXPECT_EQ(after.result, std::optional<LONG>(result));
    }
    ::RegCloseKey(tree);
    const auto calls = Seen(first_);
    // Two calls per case: calls[0] and calls[2] are the before phases of the two creates, calls[9]
    // is the transacted delete's after phase, and calls[18] is RegSetValueA's before phase.
    EXPECT_TRUE(calls[0].hasSecurity) << "the caller's descriptor";
    EXPECT_FALSE(calls[2].hasSecurity) << "RegCreateKeyA passes none";
    EXPECT_EQ(calls[9].result, std::optional<LONG>(ERROR_CALL_NOT_IMPLEMENTED)) << "Wine's stand-in";
    EXPECT_EQ(calls[18].data, std::vector<unsigned char>({'a', 'b', 'c'})) << "ANSI data stays as given";
    EXPECT_EQ(calls[18].type, static_cast<DWORD>(REG_SZ));
    // The rename really ran: Old, with no siblings under Parent, is now Renamed.
    EXPECT_TRUE(scratch_.HasChild(L"Parent\\Renamed"));
}

TEST_F(RegistryHandlerTest, SetSecurityInfoReportsKeysOnlyWithTheGivenParts)
{
    void* const handle = Enabled();
    Add(handle, first_);
    const auto setSecurityInfo =
        Hooked<DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL)>("SetSecurityInfo");

    wchar_t path[MAX_PATH];
    ::GetTempPathW(MAX_PATH, path);
    // A temp file with a fresh GUID in its name, deleted on close. WRITE_DAC lets SetSecurityInfo
    // act on it.
    const std::wstring file = std::wstring(path) + L"zorvo_handler_" + test::NewGuidText() + L".tmp";
    const HANDLE handleOfFile = ::CreateFileW(file.c_str(), GENERIC_ALL | WRITE_DAC, 0, nullptr, CREATE_ALWAYS,
                                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(handleOfFile, INVALID_HANDLE_VALUE);
    // The call's result is ignored. Only the absence of any key security report matters here.
    setSecurityInfo(handleOfFile, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr);
    ::CloseHandle(handleOfFile);
    for (const callback_call_t& call : first_.Calls())
        EXPECT_NE(call.id, RegSetKeySecurity_Id) << "a file is not reported";

    const HKEY key = Key();
    // The same call on the scratch key is reported as RegSetKeySecurity in slots 15 and 16. The
    // after phase carries the DWORD that SetSecurityInfo returned, as a LONG.
    const DWORD result =
        setSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr);
    const auto calls = Seen(first_);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, 15);
    EXPECT_EQ(calls[0].id, RegSetKeySecurity_Id);
    EXPECT_TRUE(calls[0].hasSecurity);
    EXPECT_FALSE(calls[0].daclPresent) << "a null DACL is not set";
    EXPECT_EQ(calls[1].slot, 16);
    EXPECT_EQ(calls[1].result, std::optional<LONG>(static_cast<LONG>(result)));
}

TEST_F(RegistryHandlerTest, AFailingBeforeCallbackStopsTheReportsButNotTheCall)
{
    void* const handle = Enabled();
    const std::int32_t cookie = Add(handle, first_);
    Add(handle, second_);
    // first_ fails its before phase of a value write. The write still runs and stores the data,
    // second_ is never called, and a log line names first_'s address and cookie.
    first_.failSlot = 13;
    const DWORD data = 9;
    EXPECT_EQ(::RegSetValueExW(Key(), L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4), ERROR_SUCCESS);
    EXPECT_EQ(scratch_.Raw(L"X").second, test::NumberBytes(data));
    const auto one = Seen(first_);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].slot, 13);
    EXPECT_TRUE(Seen(second_).empty()) << "callbacks after the failing one are not called";
    const std::string text = logger_.Text();
    const std::string line = "[WindowsRegistryHandler] Failed to execute Windows Registry callback, cookie " +
                             PointerText(&first_) + ":" + std::to_string(cookie);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("Error code: 0x80004005"), std::string::npos) << text;

    // S_FALSE is success; a failing after phase leaves the result alone.
    first_.failSlot = 14;
    first_.failure = E_FAIL;
    second_.failSlot = 13;
    second_.failure = S_FALSE;
    EXPECT_EQ(::RegSetValueExW(Key(), L"Y", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4), ERROR_SUCCESS);
    EXPECT_EQ(Seen(first_).size(), 3u);
    const auto two = Seen(second_);
    ASSERT_EQ(two.size(), 1u) << "the after phase ends at the failing first callback";
    EXPECT_EQ(two[0].slot, 13);
}

TEST_F(RegistryHandlerTest, AKeyWithoutANativePathRunsUnreportedAndIsLogged)
{
    void* const handle = Create();
    Add(handle, first_);
    const DWORD data = 1;
    // Written once while not hooked to get the plain result, then again while hooked. The result
    // is the same, nothing is reported for this key, and "Not implemented." is logged.
    const LONG plain =
        ::RegSetValueExW(HKEY_PERFORMANCE_DATA, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
    ASSERT_EQ(Dll().HandlerEnable(handle, TRUE), 0);
    const LONG hooked =
        ::RegSetValueExW(HKEY_PERFORMANCE_DATA, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
    EXPECT_EQ(hooked, plain);
    for (const callback_call_t& call : first_.Calls())
        EXPECT_NE(call.key, HKEY_PERFORMANCE_DATA);
    EXPECT_NE(logger_.Text().find("Not implemented."), std::string::npos) << logger_.Text();
}

TEST_F(RegistryHandlerTest, DisabledInterceptionLeavesTheFunctionsAlone)
{
    void* const handle = Create();
    Add(handle, first_);
    const DWORD data = 3;
    // Created but never enabled, so the write and the failing delete run untouched and nothing is
    // reported.
    EXPECT_EQ(::RegSetValueExW(Key(), L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4), ERROR_SUCCESS);
    EXPECT_EQ(scratch_.Raw(L"X").second, test::NumberBytes(data));
    EXPECT_EQ(::RegDeleteValueW(Key(), L"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Seen(first_).empty());

    const HKEY key = Key();
    ::SetLastError(1234);
    ::RegDeleteValueW(key, L"Missing");
    const DWORD plainError = ::GetLastError();

    ASSERT_EQ(Dll().HandlerEnable(handle, TRUE), 0);
    ::SetLastError(1234);
    const LONG status = ::RegDeleteValueW(key, L"Missing");
    const DWORD hookedError = ::GetLastError();
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hookedError, plainError) << "an intercepted call leaves the last error as the function does";
    // The failed delete is still reported; slot 8 is its after phase.
    EXPECT_EQ(CountSlot(Seen(first_), 8), 1u);

    ASSERT_EQ(Dll().HandlerEnable(handle, FALSE), 0);
    EXPECT_EQ(::RegDeleteValueW(Key(), L"Missing"), ERROR_FILE_NOT_FOUND);
    // After disabling, the third delete adds nothing, leaving just the two calls of the hooked
    // delete.
    EXPECT_EQ(Seen(first_).size(), 2u);
}

TEST_F(RegistryHandlerTest, QueryKeyNameGivesTheNativePath)
{
    BSTR name = nullptr;
    ASSERT_EQ(Dll().QueryKeyName(HKEY_LOCAL_MACHINE, &name), 0);
    // The predefined key maps to its native registry path.
    EXPECT_EQ(test::TakeBstr(name), L"\\REGISTRY\\MACHINE");
    ASSERT_EQ(Dll().QueryKeyName(Key(), &name), 0);
    const std::wstring path = test::TakeBstr(name);
    // The last segment of the scratch key's path, with its backslash, must appear in the native
    // path.
    EXPECT_NE(path.find(scratch_.Path().substr(scratch_.Path().rfind(L'\\'))), std::wstring::npos)
        << test::Narrow(path);
    EXPECT_EQ(Dll().QueryKeyName(nullptr, &name), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid handle pointer.");
    // A key without a native path fails with "Not implemented."; none of the failing calls set
    // name.
    EXPECT_EQ(Dll().QueryKeyName(HKEY_PERFORMANCE_DATA, &name), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Not implemented.");
    EXPECT_EQ(name, nullptr);
}

TEST_F(RegistryHandlerTest, AFinalReleaseMayWriteTheRegistry)
{
    void* const handle = Enabled();
    const HKEY key = Key();
    // The callback writes the registry during its final release, while the hooks are on.
    first_.onFinalRelease = [key] {
        const DWORD data = 1;
        ::RegSetValueExW(key, L"Released", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
    };
    std::int32_t cookie = 0;
    ASSERT_EQ(Dll().HandlerSetCallback(handle, AsCallback(first_), &cookie), 0);
    // After this Release only the library holds first_, so removing it runs onFinalRelease inside
    // RemoveCallback.
    first_.Release();  // the library's reference is the last one now

    // Run on another thread with a 20 s limit, so a hang fails the test instead of stopping the
    // program.
    auto removal = std::async(std::launch::async, [&] {
        BOOL removed = FALSE;
        const int status = Dll().HandlerRemoveCallback(handle, cookie, &removed);
        return std::make_pair(status, removed);
    });
    ASSERT_EQ(removal.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the removal deadlocked";
    EXPECT_EQ(removal.get(), std::make_pair(0, TRUE));
    EXPECT_TRUE(HasValue(key, L"Released"));
    // Sets the count back to 1 by hand, since the test's own reference was given up above.
    first_.references = 1;
}

TEST_F(RegistryHandlerTest, EndingTheHandlerWaitsForABlockedCallback)
{
    const auto original = FirstBytes();
    void* const handle = Enabled();
    Add(handle, first_);
    // In the before phase of a value write the callback sets entered and then waits for proceed.
    // Both are manual-reset events that start unset.
    first_.blockSlot = 13;
    first_.entered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    first_.proceed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HKEY key = Key();

    // The write runs on its own thread and stays blocked in the before phase until proceed is set.
    auto call = std::async(std::launch::async, [key] {
        const DWORD data = 7;
        return ::RegSetValueExW(key, L"Blocked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
    });
    ASSERT_EQ(::WaitForSingleObject(first_.entered, 10000), WAIT_OBJECT_0);

    // Removed meanwhile, it is still called by the running call.
    BOOL removed = FALSE;
    // Removal succeeds while the call is running. cookies_ is cleared so the destructor does not
    // remove the callback again.
    ASSERT_EQ(Dll().HandlerRemoveCallback(handle, cookies_.back(), &removed), 0);
    EXPECT_TRUE(removed);
    cookies_.clear();

    // The callback's after phase looks a handle up, which takes the lock that
    // ending a handle used to hold while it waited for this very call.
    std::vector<int> lookups;
    first_.probe = [&](callback_call_t& call) {
        BOOL flag = FALSE;
        if (call.slot == 14)
            lookups.push_back(Dll().HandlerIsEnabled(handle, &flag));
    };
    std::atomic<bool> released{false};
    // Sets proceed 300 ms later, while Destroy below is waiting, and flags that it did.
    std::thread releaser([&] {
        ::Sleep(300);
        released = true;
        ::SetEvent(first_.proceed);
    });
    const ULONGLONG start = ::GetTickCount64();
    // Destroy returns only once the blocked call has finished, which must happen well within 5 s.
    Destroy(handle);
    const ULONGLONG elapsed = ::GetTickCount64() - start;
    EXPECT_TRUE(released) << "the handler ended while a callback was still running";
    EXPECT_LT(elapsed, 5000u) << "ending the handle waited out the bound";
    releaser.join();
    // The after-phase lookup ran once and returned 1, because the handle id was already gone.
    EXPECT_EQ(lookups, std::vector<int>({1})) << "the handle was gone by then";
    EXPECT_EQ(call.get(), ERROR_SUCCESS);
    EXPECT_TRUE(HasValue(key, L"Blocked"));
    // The hooks are removed once the call has ended.
    EXPECT_EQ(FirstBytes(), original);
    const auto calls = Seen(first_);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].slot, 14);
    EXPECT_EQ(first_.references, 1) << "the snapshot's reference is given back";
    ::CloseHandle(first_.entered);
    ::CloseHandle(first_.proceed);
}

TEST_F(RegistryHandlerTest, CallsOnManyThreadsWhileHooksAndCallbacksChange)
{
    void* const handle = Enabled();
    Add(handle, first_);
    const HKEY key = Key();
    std::atomic<bool> stop{false};
    std::vector<std::future<int>> writers;
    // Each of four writers writes its own value at least 150 times and then until stop is set,
    // breaking once i passes 5000.
    for (int t = 0; t < 4; ++t) {
        writers.push_back(std::async(std::launch::async, [&, t] {
            const std::wstring name = L"W" + std::to_wstring(t);
            int failures = 0;
            for (DWORD i = 0; i < 150 || !stop; ++i) {
                failures += ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) !=
                            ERROR_SUCCESS;
                if (i > 5000)
                    break;
            }
            return failures;
        }));
    }
    // Meanwhile, 20 rounds add second_, switch the hooks (off on even rounds, on on odd ones) and
    // remove second_ again.
    for (int round = 0; round < 20; ++round) {
        std::int32_t cookie = 0;
        ASSERT_EQ(Dll().HandlerSetCallback(handle, AsCallback(second_), &cookie), 0);
        EXPECT_EQ(Dll().HandlerEnable(handle, round % 2 == 0 ? FALSE : TRUE), 0);
        BOOL removed = FALSE;
        ASSERT_EQ(Dll().HandlerRemoveCallback(handle, cookie, &removed), 0);
        EXPECT_TRUE(removed);
    }
    stop = true;
    // No writer saw a single failed write while the hooks and callbacks changed.
    for (auto& writer : writers)
        EXPECT_EQ(writer.get(), 0);
    EXPECT_EQ(second_.references, 1) << "every snapshot gave its reference back";
    EXPECT_FALSE(Seen(first_).empty());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(scratch_.Raw(L"W" + std::to_wstring(t)).first, static_cast<DWORD>(REG_DWORD));
}

}  // namespace
