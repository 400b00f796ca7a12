// The engine on the system functions that the converter hooks, found the way
// the converter finds them: in the first module of the platform's list that
// exports them.

#include "platform/minhook/detour_guard.h"
#include "platform/minhook/minhook.h"
#include "platform/system_modules.h"

#include "support/scratch_key.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using code_t = std::vector<std::uint8_t>;

using NtCreateRegistryTransactionFn = LONG(HANDLE*, ACCESS_MASK, void*, ULONG);
using NtCreateTransactionFn = LONG(HANDLE*, ACCESS_MASK, void*, GUID*, HANDLE, ULONG, ULONG, ULONG, LARGE_INTEGER*,
                                   void*);
using RtlHashUnicodeStringFn = LONG(const UNICODE_STRING*, BOOLEAN, ULONG, ULONG*);

// The access requested by every transaction create call in this file.
constexpr ACCESS_MASK kTransactionAllAccess = 0x12003F;

// The first module of the list that exports the function, as the converter
// resolves it.
void* Resolve(const std::string& systemModule, const char* function)
{
    const std::string list = platform::SystemModuleList(systemModule);
    std::size_t start = 0;
    // For the list "ntdll.dll;X", the first pass takes "ntdll.dll" (end 9, next start 10). The
    // second takes "X", with end at the list's size. start then passes the size and the loop ends.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        const std::string module = list.substr(start, end - start);
        // A module not yet in the process is loaded. A module that lacks the export is skipped in
        // favour of the next name.
        HMODULE handle = ::GetModuleHandleA(module.c_str());
        if (!handle)
            handle = ::LoadLibraryA(module.c_str());
        if (handle) {
            if (FARPROC address = ::GetProcAddress(handle, function))
                return reinterpret_cast<void*>(address);
        }
        start = end + 1;
    }
    return nullptr;
}

template <typename F>
F* Export(HMODULE module, const char* function)
{
    // The cast goes through void* to turn the FARPROC into the typed function pointer.
    return reinterpret_cast<F*>(reinterpret_cast<void*>(::GetProcAddress(module, function)));
}

code_t BytesAt(const void* address, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(address);
    return code_t(bytes, bytes + count);
}

// One detour per hooked function, with its exact signature, counting the
// calls it carries to the trampoline.
template <int Id, typename F>
struct probe_t;

// Each Id gets its own static original and calls. Two functions of one signature, such as
// RegDeleteKeyA and RegDeleteValueA, therefore never share a trampoline slot or a counter.
template <int Id, typename R, typename... A>
struct probe_t<Id, R(A...)> {
    static inline R (*original)(A...) = nullptr;
    static inline std::atomic<int> calls{0};

    // Counts the call, then forwards the arguments unchanged to the trampoline, so a hooked call
    // returns what the unhooked one does.
    static R Detour(A... args)
    {
        minhook::detour_guard_t guard(original);
        ++calls;
        return original(args...);
    }
};

// Calls the function once, with the conditions it needs made first, and
// gives its result.
using caller_t = long (*)(void* function, const test::scratch_key_t& scratch, HKEY key);

// One row per function: the module whose list is searched, the export name, the status every call
// must give, a type-erased caller, and the probe's detour, trampoline slot and counter.
struct system_case_t {
    const char* module;
    const char* function;
    long expected;
    caller_t call;
    void* detour;
    void** original;
    std::atomic<int>* calls;
};

// Binds a caller typed for F to probe_t<Id, F>, then erases the types so every row fits one
// vector. The test passes the target as void*, and the caller uses it as F*.
template <int Id, typename F>
system_case_t Case(const char* module, const char* function, long expected,
                   long (*call)(F* function, const test::scratch_key_t& scratch, HKEY key))
{
    using probe = probe_t<Id, F>;
    return {module,
            function,
            expected,
            reinterpret_cast<caller_t>(call),
            reinterpret_cast<void*>(&probe::Detour),
            reinterpret_cast<void**>(&probe::original),
            &probe::calls};
}

// Closes a key a function under test has opened.
long Closed(long status, HKEY opened)
{
    // Only a successful call opened a key, so only then is there one to close.
    if (status == ERROR_SUCCESS)
        ::RegCloseKey(opened);
    return status;
}

long ClosedHandle(long status, HANDLE handle)
{
    // The NT functions report success as status 0, so only then was a handle made.
    if (status == 0)
        ::CloseHandle(handle);
    return status;
}

const DWORD kFour = 4;
// The four bytes of kFour, passed with length 4 as REG_DWORD data by the value-setting cases.
const BYTE* const kFourBytes = reinterpret_cast<const BYTE*>(&kFour);

std::vector<system_case_t> SystemCases()
{
    using scratch_t = const test::scratch_key_t&;
    const char* const a = "advapi32.dll";
    // Every caller runs five times per test. A delete case therefore makes its key or value again
    // before each call, and a create or set case must work when its key or value already exists.
    return {
        Case<0>(
            a, "RegCreateKeyA", 0,
            +[](decltype(::RegCreateKeyA)* f, scratch_t, HKEY k) -> long {
                HKEY out = nullptr;
                return Closed(f(k, "ca", &out), out);
            }),
        Case<1>(
            a, "RegCreateKeyW", 0,
            +[](decltype(::RegCreateKeyW)* f, scratch_t, HKEY k) -> long {
                HKEY out = nullptr;
                return Closed(f(k, L"cw", &out), out);
            }),
        Case<2>(
            a, "RegCreateKeyExA", 0,
            +[](decltype(::RegCreateKeyExA)* f, scratch_t, HKEY k) -> long {
                HKEY out = nullptr;
                return Closed(f(k, "cxa", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr), out);
            }),
        Case<3>(
            a, "RegCreateKeyExW", 0,
            +[](decltype(::RegCreateKeyExW)* f, scratch_t, HKEY k) -> long {
                HKEY out = nullptr;
                return Closed(f(k, L"cxw", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr), out);
            }),
        Case<4>(
            a, "RegCreateKeyTransactedA", ERROR_CALL_NOT_IMPLEMENTED,
            +[](decltype(::RegCreateKeyTransactedA)* f, scratch_t, HKEY k) -> long {
                HKEY out = nullptr;
                // Called with a null transaction. The expected status is the one the resolved
                // function gives unhooked, and every hooked call is held to it.
                return Closed(f(k, "cta", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr, nullptr, nullptr), out);
            }),
        Case<5>(
            a, "RegCreateKeyTransactedW", ERROR_CALL_NOT_IMPLEMENTED,
            +[](decltype(::RegCreateKeyTransactedW)* f, scratch_t, HKEY k) -> long {
                HKEY out = nullptr;
                return Closed(f(k, L"ctw", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr, nullptr, nullptr), out);
            }),
        Case<6>(
            a, "RegDeleteKeyA", 0,
            +[](decltype(::RegDeleteKeyA)* f, scratch_t s, HKEY k) -> long {
                // The const_cast lets the caller create the child that this delete removes,
                // although the scratch key is passed as const.
                const_cast<test::scratch_key_t&>(s).CreateChild(L"da");
                return f(k, "da");
            }),
        Case<7>(
            a, "RegDeleteKeyW", 0,
            +[](decltype(::RegDeleteKeyW)* f, scratch_t s, HKEY k) -> long {
                const_cast<test::scratch_key_t&>(s).CreateChild(L"dw");
                return f(k, L"dw");
            }),
        Case<8>(
            a, "RegDeleteKeyExA", 0,
            +[](decltype(::RegDeleteKeyExA)* f, scratch_t s, HKEY k) -> long {
                const_cast<test::scratch_key_t&>(s).CreateChild(L"dxa");
                return f(k, "dxa", KEY_WOW64_64KEY, 0);
            }),
        Case<9>(
            a, "RegDeleteKeyExW", 0,
            +[](decltype(::RegDeleteKeyExW)* f, scratch_t s, HKEY k) -> long {
                const_cast<test::scratch_key_t&>(s).CreateChild(L"dxw");
                return f(k, L"dxw", KEY_WOW64_64KEY, 0);
            }),
        Case<10>(
            a, "RegDeleteKeyTransactedA", ERROR_CALL_NOT_IMPLEMENTED,
            +[](decltype(::RegDeleteKeyTransactedA)* f, scratch_t, HKEY k) -> long {
                return f(k, "dta", KEY_WOW64_64KEY, 0, nullptr, nullptr);
            }),
        Case<11>(
            a, "RegDeleteKeyTransactedW", ERROR_CALL_NOT_IMPLEMENTED,
            +[](decltype(::RegDeleteKeyTransactedW)* f, scratch_t, HKEY k) -> long {
                return f(k, L"dtw", KEY_WOW64_64KEY, 0, nullptr, nullptr);
            }),
        Case<12>(
            a, "RegDeleteTreeA", 0,
            +[](decltype(::RegDeleteTreeA)* f, scratch_t s, HKEY k) -> long {
                // A child under ta makes the call remove a tree rather than a single empty key.
                const_cast<test::scratch_key_t&>(s).CreateChild(L"ta\\child");
                return f(k, "ta");
            }),
        Case<13>(
            a, "RegDeleteTreeW", 0,
            +[](decltype(::RegDeleteTreeW)* f, scratch_t s, HKEY k) -> long {
                const_cast<test::scratch_key_t&>(s).CreateChild(L"tw\\child");
                return f(k, L"tw");
            }),
        Case<14>(
            a, "RegDeleteValueA", 0,
            +[](decltype(::RegDeleteValueA)* f, scratch_t s, HKEY k) -> long {
                // The value is put in place first so each of the five calls has one to delete.
                const_cast<test::scratch_key_t&>(s).Put(L"va", REG_DWORD, test::NumberBytes(kFour));
                return f(k, "va");
            }),
        Case<15>(
            a, "RegDeleteValueW", 0,
            +[](decltype(::RegDeleteValueW)* f, scratch_t s, HKEY k) -> long {
                const_cast<test::scratch_key_t&>(s).Put(L"vw", REG_DWORD, test::NumberBytes(kFour));
                return f(k, L"vw");
            }),
        Case<16>(
            a, "RegDeleteKeyValueA", 0,
            +[](decltype(::RegDeleteKeyValueA)* f, scratch_t s, HKEY k) -> long {
                auto& scratch = const_cast<test::scratch_key_t&>(s);
                scratch.CreateChild(L"kva");
                // The value sits in the child key kva, and the call names both the key and the
                // value.
                scratch.Put(L"v", REG_DWORD, test::NumberBytes(kFour), L"kva");
                return f(k, "kva", "v");
            }),
        Case<17>(
            a, "RegDeleteKeyValueW", 0,
            +[](decltype(::RegDeleteKeyValueW)* f, scratch_t s, HKEY k) -> long {
                auto& scratch = const_cast<test::scratch_key_t&>(s);
                scratch.CreateChild(L"kvw");
                scratch.Put(L"v", REG_DWORD, test::NumberBytes(kFour), L"kvw");
                return f(k, L"kvw", L"v");
            }),
        Case<18>(
            a, "RegFlushKey", 0, +[](decltype(::RegFlushKey)* f, scratch_t, HKEY k) -> long { return f(k); }),
        // A parent of its own: a renamed key must have no siblings here.
        Case<19>(
            a, "RegRenameKey", 0,
            +[](decltype(::RegRenameKey)* f, scratch_t s, HKEY k) -> long {
                auto& scratch = const_cast<test::scratch_key_t&>(s);
                scratch.CreateChild(L"rn\\old");
                HKEY parent = nullptr;
                ::RegOpenKeyExW(k, L"rn", 0, KEY_ALL_ACCESS, &parent);
                const long status = f(parent, L"old", L"new");
                ::RegCloseKey(parent);
                // Deleting rn after each call lets the next call recreate rn\old without an
                // earlier "new" in the way.
                scratch.DeleteTree(L"rn");
                return status;
            }),
        Case<20>(
            a, "RegSetValueA", 0,
            +[](decltype(::RegSetValueA)* f, scratch_t, HKEY k) -> long { return f(k, "sa", REG_SZ, "x", 1); }),
        Case<21>(
            a, "RegSetValueW", 0,
            +[](decltype(::RegSetValueW)* f, scratch_t, HKEY k) -> long { return f(k, L"sw", REG_SZ, L"x", 2); }),
        Case<22>(
            a, "RegSetValueExA", 0,
            +[](decltype(::RegSetValueExA)* f, scratch_t, HKEY k) -> long {
                // Writes the four bytes of kFour as a REG_DWORD, overwriting the same value on
                // each call.
                return f(k, "xa", 0, REG_DWORD, kFourBytes, 4);
            }),
        Case<23>(
            a, "RegSetValueExW", 0,
            +[](decltype(::RegSetValueExW)* f, scratch_t, HKEY k) -> long {
                return f(k, L"xw", 0, REG_DWORD, kFourBytes, 4);
            }),
        Case<24>(
            a, "RegSetKeyValueA", 0,
            +[](decltype(::RegSetKeyValueA)* f, scratch_t, HKEY k) -> long {
                return f(k, "ska", "v", REG_DWORD, kFourBytes, 4);
            }),
        Case<25>(
            a, "RegSetKeyValueW", 0,
            +[](decltype(::RegSetKeyValueW)* f, scratch_t, HKEY k) -> long {
                return f(k, L"skw", L"v", REG_DWORD, kFourBytes, 4);
            }),
        // The key's own access list, written back unchanged.
        Case<26>(
            a, "RegSetKeySecurity", 0,
            +[](decltype(::RegSetKeySecurity)* f, scratch_t, HKEY k) -> long {
                // The first call, with no buffer, only learns the size; the second fills a buffer
                // of that size.
                DWORD size = 0;
                ::RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, nullptr, &size);
                std::vector<BYTE> descriptor(size);
                ::RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, descriptor.data(), &size);
                // Writes back the DACL just read, so the key's access stays the same for the cases
                // that follow.
                return f(k, DACL_SECURITY_INFORMATION, descriptor.data());
            }),
        Case<27>(
            a, "SetSecurityInfo", 0,
            +[](decltype(::SetSecurityInfo)* f, scratch_t, HKEY k) -> long {
                // dacl points inside descriptor, so descriptor is freed only after SetSecurityInfo
                // has used it.
                PACL dacl = nullptr;
                PSECURITY_DESCRIPTOR descriptor = nullptr;
                ::GetSecurityInfo(k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                  &descriptor);
                const long status = f(k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
                ::LocalFree(descriptor);
                return status;
            }),
        Case<28>(
            "ntdll.dll", "NtCreateRegistryTransaction", 0,
            +[](NtCreateRegistryTransactionFn* f, scratch_t, HKEY) -> long {
                HANDLE handle = nullptr;
                // The handle is closed only when the call returned 0.
                return ClosedHandle(f(&handle, kTransactionAllAccess, nullptr, 0), handle);
            }),
        Case<29>(
            "ntdll.dll", "NtCreateTransaction", 0,
            +[](NtCreateTransactionFn* f, scratch_t, HKEY) -> long {
                HANDLE handle = nullptr;
                return ClosedHandle(
                    f(&handle, kTransactionAllAccess, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr), handle);
            }),
    };
}

class SystemFunctionHooks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MH_OK, MH_Initialize()); }
    void TearDown() override { EXPECT_EQ(MH_OK, MH_Uninitialize()); }
};

TEST_F(SystemFunctionHooks, EachIsHookedCalledThroughItsDetourDisabledAndRemoved)
{
    // All cases share one scratch key under HKEY_CURRENT_USER and one full-access handle to it.
    const test::scratch_key_t scratch(HKEY_CURRENT_USER);
    const HKEY key = scratch.Open(KEY_ALL_ACCESS);
    for (const system_case_t& c : SystemCases()) {
        SCOPED_TRACE(c.function);
        void* target = Resolve(c.module, c.function);
        ASSERT_NE(nullptr, target);
        const code_t original = BytesAt(target, 16);
        // The unhooked call must already give the expected status, which every later call is
        // compared with.
        EXPECT_EQ(c.expected, c.call(target, scratch, key));  // unhooked

        ASSERT_EQ(MH_OK, MH_CreateHook(target, c.detour, c.original));
        ASSERT_EQ(MH_OK, MH_EnableHook(target));
        // The counter is reset after enabling, so it counts only the calls made below.
        c.calls->store(0);
        EXPECT_EQ(c.expected, c.call(target, scratch, key));
        // The call on the target went through the detour exactly once.
        EXPECT_EQ(1, c.calls->load());
        EXPECT_EQ(c.expected, c.call(*c.original, scratch, key));  // the trampoline alone
        // The trampoline bypasses the detour, so the count stays at 1.
        EXPECT_EQ(1, c.calls->load());

        ASSERT_EQ(MH_OK, MH_DisableHook(target));
        EXPECT_EQ(original, BytesAt(target, 16));
        EXPECT_EQ(c.expected, c.call(target, scratch, key));
        // While disabled, the target runs the original code and the detour is not reached.
        EXPECT_EQ(1, c.calls->load());

        // Enabled again so that removal is tested on an enabled hook.
        ASSERT_EQ(MH_OK, MH_EnableHook(target));
        ASSERT_EQ(MH_OK, MH_RemoveHook(target));
        EXPECT_EQ(original, BytesAt(target, 16));
        EXPECT_EQ(c.expected, c.call(target, scratch, key));
        // After removal the detour is not reached, and the original bytes are back.
        EXPECT_EQ(1, c.calls->load());
    }
    ::RegCloseKey(key);
}

// A function with a result that depends on its input, switched on and off
// while other threads call it all the time.
using hash_probe = probe_t<100, RtlHashUnicodeStringFn>;

// The hash of each text is computed once before hooking. Afterwards every call, hooked or not,
// must give the same value.
TEST_F(SystemFunctionHooks, HookSwitchedWhileThreadsCallKeepsResultsRight)
{
    auto* hash = reinterpret_cast<RtlHashUnicodeStringFn*>(Resolve("ntdll.dll", "RtlHashUnicodeString"));
    ASSERT_NE(nullptr, hash);
    const std::wstring texts[] = {L"VMBUS\\abc", L"zorvo", L"Software\\ZorvoTest", L"x"};
    ULONG expected[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Length and MaximumLength are byte counts, two per wchar_t.
        UNICODE_STRING text{static_cast<USHORT>(texts[i].size() * 2), static_cast<USHORT>(texts[i].size() * 2),
                            const_cast<wchar_t*>(texts[i].c_str())};
        // TRUE asks for a case-insensitive hash.
        ASSERT_EQ(0, hash(&text, TRUE, 0, &expected[i]));
    }
    const code_t original = BytesAt(reinterpret_cast<void*>(hash), 16);
    ASSERT_EQ(MH_OK, MH_CreateHook(reinterpret_cast<void*>(hash), reinterpret_cast<void*>(&hash_probe::Detour),
                                   reinterpret_cast<void**>(&hash_probe::original)));
    // Reset so the count covers only the calls made during switching.
    hash_probe::calls = 0;

    std::atomic<bool> stop{false};
    std::atomic<long long> wrong{0};
    std::atomic<long long> total{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&, i] {
            UNICODE_STRING text{static_cast<USHORT>(texts[i].size() * 2), static_cast<USHORT>(texts[i].size() * 2),
                                const_cast<wchar_t*>(texts[i].c_str())};
            while (!stop.load()) {
                ULONG value = 0;
                if (hash(&text, TRUE, 0, &value) != 0 || value != expected[i])
                    ++wrong;
                // Spinners would starve the switching thread on a busy machine.
                if (++total % 64 == 0)
                    ::SwitchToThread();
            }
        });
    }
    int switched = 0;
    for (; switched < 1000; ++switched) {
        // Even rounds enable and odd rounds disable. Round 999 disables, so the target ends
        // unpatched, which the byte check below relies on.
        const MH_STATUS status = switched % 2 == 0 ? MH_EnableHook(reinterpret_cast<void*>(hash))
                                                   : MH_DisableHook(reinterpret_cast<void*>(hash));
        // The first failing switch stops the loop, and switched then holds how many succeeded.
        if (status != MH_OK)
            break;
    }
    stop = true;
    for (std::thread& caller : callers)
        caller.join();

    EXPECT_EQ(1000, switched);
    // wrong counts calls whose status or hash differed from the unhooked result.
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(hash_probe::calls.load(), 0);
    // calls counts only runs through the detour, so a larger total shows some calls ran while the
    // hook was disabled.
    EXPECT_GT(total.load(), hash_probe::calls.load());
    EXPECT_EQ(original, BytesAt(reinterpret_cast<void*>(hash), 16));
    // Removing the disabled hook leaves no hook for TearDown.
    EXPECT_EQ(MH_OK, MH_RemoveHook(reinterpret_cast<void*>(hash)));
}

TEST(SystemModules, ListsNameTheStandInAfterNtdllAndAdvapi32Only)
{
    const std::string standIn = platform::StandInModule();
    EXPECT_EQ("ntdll.dll;" + standIn, platform::SystemModuleList("ntdll.dll"));
    EXPECT_EQ("ADVAPI32.DLL;" + standIn, platform::SystemModuleList("ADVAPI32.DLL"));
    EXPECT_EQ("kernel32.dll", platform::SystemModuleList("kernel32.dll"));
    platform::UseStandInModule(false);
    EXPECT_EQ("ntdll.dll", platform::SystemModuleList("ntdll.dll"));
    platform::UseStandInModule(true);
    EXPECT_EQ("ntdll.dll;" + standIn, platform::SystemModuleList("ntdll.dll"));
}

TEST(SystemStandIns, TransactionsAreFreshEventsAndTransactedDeletesAreNotImplemented)
{
    // Loaded by name rather than through a list, so its own exports are tested even where a system
    // module exports the same names.
    const HMODULE standIn = ::LoadLibraryA(platform::StandInModule().c_str());
    ASSERT_NE(nullptr, standIn);
    auto* createTransaction = Export<NtCreateTransactionFn>(standIn, "NtCreateTransaction");
    auto* createRegistryTransaction = Export<NtCreateRegistryTransactionFn>(standIn, "NtCreateRegistryTransaction");
    auto* deleteA = Export<decltype(::RegDeleteKeyTransactedA)>(standIn, "RegDeleteKeyTransactedA");
    auto* deleteW = Export<decltype(::RegDeleteKeyTransactedW)>(standIn, "RegDeleteKeyTransactedW");
    ASSERT_TRUE(createTransaction && createRegistryTransaction && deleteA && deleteW);

    HANDLE first = nullptr;
    HANDLE second = nullptr;
    ASSERT_EQ(0,
              createTransaction(&first, kTransactionAllAccess, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr));
    ASSERT_EQ(0, createRegistryTransaction(&second, kTransactionAllAccess, nullptr, 0));
    // Two create calls give two distinct handles.
    EXPECT_NE(first, second);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(first, 0));  // an unsignalled event
    EXPECT_TRUE(::CloseHandle(first));
    EXPECT_TRUE(::CloseHandle(second));
    // A null handle pointer is rejected with this nonzero status instead of 0.
    EXPECT_EQ(static_cast<LONG>(0xC000000D), createRegistryTransaction(nullptr, kTransactionAllAccess, nullptr, 0));

    EXPECT_EQ(ERROR_CALL_NOT_IMPLEMENTED, deleteA(HKEY_CURRENT_USER, "x", 0, 0, nullptr, nullptr));
    EXPECT_EQ(ERROR_CALL_NOT_IMPLEMENTED, deleteW(HKEY_CURRENT_USER, L"x", 0, 0, nullptr, nullptr));
}

}  // namespace
