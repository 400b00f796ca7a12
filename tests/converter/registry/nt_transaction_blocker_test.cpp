/*
 * Tests CNtTransactionBlocker, which hooks NtCreateRegistryTransaction and NtCreateTransaction
 * through MinHook. While it is hooked, the thread that made the blocker gets a failure status
 * instead of a transaction. CApiHooker is the shared token for the hook engine and is tested here
 * too. Each test resolves both functions from ntdll or, failing that, from the module that
 * platform::StandInModule names. It records the functions' first bytes and calls them directly to
 * see whether a hook is in place and which threads it affects.
 */
#include "converter/registry/nt_transaction_blocker.h"

#include "converter/common/library_log.h"
#include "converter/registry/api_hooker.h"
#include "platform/minhook/minhook.h"
#include "platform/system_modules.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The status the hooks are expected to return; the tests compare it and do not otherwise interpret
// it.
constexpr LONG kNotSupported = static_cast<LONG>(0xC00000BB);
// Written into the output handle before each call; finding it unchanged afterwards shows the call
// never wrote a handle.
HANDLE const kUntouched = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5A5A5A5A));

using NtCreateRegistryTransactionFn = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, void*, ULONG);
using NtCreateTransactionFn = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, void*, GUID*, HANDLE, ULONG, ULONG, ULONG,
                                            LARGE_INTEGER*, void*);

// The functions as a hook finds them: ntdll's own, else the stand-in's. The
// stand-in is loaded only while a test runs, so other tests see it unloaded.
NtCreateRegistryTransactionFn g_createRegistryTransaction = nullptr;
NtCreateTransactionFn g_createTransaction = nullptr;

// Returns null when neither module exports the name, and SetUp's assertions then stop the test.
void* Function(HMODULE standIn, const char* name)
{
    if (const FARPROC own = ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), name))
        return reinterpret_cast<void*>(own);
    return reinterpret_cast<void*>(::GetProcAddress(standIn, name));
}

using Prologue = std::array<unsigned char, 16>;

// Copies the first 16 bytes of the function. Installing a hook rewrites this prologue, so
// comparing copies shows when a hook is installed or removed.
Prologue FirstBytes(const void* function)
{
    Prologue bytes{};
    std::memcpy(bytes.data(), function, bytes.size());
    return bytes;
}

struct Outcome {
    LONG status;
    HANDLE handle;
};

// Closes any handle a call created, so tests leak nothing. The outcome still carries the handle
// value for the checks.
Outcome CloseAfter(LONG status, HANDLE handle)
{
    if (status == 0 && handle != kUntouched)
        ::CloseHandle(handle);
    return {status, handle};
}

Outcome CreateTransaction()
{
    HANDLE handle = kUntouched;
    // Every optional argument is null or zero, so only the access mask is given.
    const LONG status =
        g_createTransaction(&handle, TRANSACTION_ALL_ACCESS, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    return CloseAfter(status, handle);
}

Outcome CreateRegistryTransaction()
{
    HANDLE handle = kUntouched;
    const LONG status = g_createRegistryTransaction(&handle, TRANSACTION_ALL_ACCESS, nullptr, 0);
    return CloseAfter(status, handle);
}

template <typename Call>
Outcome OnAnotherThread(Call call)
{
    Outcome outcome{};
    // Runs the call on a fresh thread and joins it, so the outcome is written before it is read.
    std::thread([&] { outcome = call(); }).join();
    return outcome;
}

void ExpectBlocked(const Outcome& outcome)
{
    EXPECT_EQ(kNotSupported, outcome.status);
    // A blocked call must leave the handle untouched.
    EXPECT_EQ(kUntouched, outcome.handle);
}

void ExpectCreated(const Outcome& outcome)
{
    EXPECT_EQ(0, outcome.status);
    EXPECT_NE(kUntouched, outcome.handle);
    // A call that passes through must succeed and return a new, non-null handle.
    EXPECT_NE(nullptr, outcome.handle);
}

// The engine's token lives on to the end of the suite; the engine itself is
// left uninitialised after every test, as the hook wrapper's tests expect.
class CNtTransactionBlockerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded for each test and freed in TearDown.
        standIn_ = ::LoadLibraryA(platform::StandInModule().c_str());
        ASSERT_NE(nullptr, standIn_);
        g_createRegistryTransaction =
            reinterpret_cast<NtCreateRegistryTransactionFn>(Function(standIn_, "NtCreateRegistryTransaction"));
        g_createTransaction = reinterpret_cast<NtCreateTransactionFn>(Function(standIn_, "NtCreateTransaction"));
        ASSERT_NE(nullptr, g_createRegistryTransaction);
        ASSERT_NE(nullptr, g_createTransaction);
        // Creates the shared token before initialising MinHook. MinHook may already be
        // initialised, which is why both statuses are accepted.
        Common::CApiHooker::Instance();
        const MH_STATUS status = MH_Initialize();
        ASSERT_TRUE(status == MH_OK || status == MH_ERROR_ALREADY_INITIALIZED) << status;
    }
    void TearDown() override
    {
        // Turns the module fallback back on, in case a test switched it off, then uninitialises
        // MinHook so the next test starts fresh.
        platform::UseStandInModule(true);
        EXPECT_EQ(MH_OK, MH_Uninitialize());
        if (standIn_)
            ::FreeLibrary(standIn_);
    }

private:
    HMODULE standIn_ = nullptr;
};

TEST_F(CNtTransactionBlockerTest, BlocksOnlyItsOwnThreadAndUnhooksWhenDropped)
{
    const Prologue registryBytes = FirstBytes(reinterpret_cast<void*>(g_createRegistryTransaction));
    const Prologue transactionBytes = FirstBytes(reinterpret_cast<void*>(g_createTransaction));
    {
        // Constructing the blocker installs both hooks, which changes each prologue.
        const Common::CNtTransactionBlocker blocker;
        EXPECT_NE(registryBytes, FirstBytes(reinterpret_cast<void*>(g_createRegistryTransaction)));
        EXPECT_NE(transactionBytes, FirstBytes(reinterpret_cast<void*>(g_createTransaction)));

        ExpectBlocked(CreateTransaction());
        ExpectBlocked(CreateRegistryTransaction());
        // Other threads still reach the real functions while the hooks are installed.
        ExpectCreated(OnAnotherThread(&CreateTransaction));
        ExpectCreated(OnAnotherThread(&CreateRegistryTransaction));
    }
    // Once the blocker is destroyed, this thread creates transactions again and the original bytes
    // are back.
    ExpectCreated(CreateTransaction());
    ExpectCreated(CreateRegistryTransaction());
    EXPECT_EQ(registryBytes, FirstBytes(reinterpret_cast<void*>(g_createRegistryTransaction)));
    EXPECT_EQ(transactionBytes, FirstBytes(reinterpret_cast<void*>(g_createTransaction)));
}

TEST_F(CNtTransactionBlockerTest, ABlockerMadeOnAnotherThreadLeavesThisOneAlone)
{
    std::unique_ptr<Common::CNtTransactionBlocker> blocker;
    // The blocker is made on a worker thread, so this thread creates transactions normally even
    // while the blocker is alive.
    std::thread([&] { blocker = std::make_unique<Common::CNtTransactionBlocker>(); }).join();
    ExpectCreated(CreateTransaction());
    ExpectCreated(CreateRegistryTransaction());
    // The blocker is destroyed here, on a different thread from the one that made it.
    blocker.reset();
}

TEST_F(CNtTransactionBlockerTest, TracesEachHookWithTheSystemModuleName)
{
    const std::int32_t level = CLibraryLog::Instance().Level();
    // Level 1 turns on the trace lines. The old level is restored before any assertion, so a
    // failure cannot leave it raised.
    CLibraryLog::Instance().SetLevel(1);
    test::LogCapture capture;
    {
        const Common::CNtTransactionBlocker blocker;
    }
    CLibraryLog::Instance().SetLevel(level);

    const std::vector<std::string> lines = capture.Lines();
    const auto position = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const auto registry = position("[WinApi] Hooking [ntdll.dll!NtCreateRegistryTransaction] function call");
    const auto transaction = position("[WinApi] Hooking [ntdll.dll!NtCreateTransaction] function call");
    ASSERT_NE(lines.end(), registry);
    ASSERT_NE(lines.end(), transaction);
    // The registry transaction function must be hooked before the general one.
    EXPECT_LT(registry, transaction);
}

TEST_F(CNtTransactionBlockerTest, AFunctionNoModuleExportsFailsAndBlocksNoThread)
{
    // Runs only where ntdll lacks the registry function, so turning the fallback off leaves no
    // module that exports it.
    if (::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtCreateRegistryTransaction"))
        GTEST_SKIP() << "the system library has the function";
    const Prologue transactionBytes = FirstBytes(reinterpret_cast<void*>(g_createTransaction));
    platform::UseStandInModule(false);

    // The constructor throws, and its parts name the module and the function and say why the
    // address lookup failed.
    const auto e = test::ThrownBy<exc::exc_base_t>([] { Common::CNtTransactionBlocker blocker; });
    EXPECT_THAT(test::PartTexts(e), Contains("Failed to initialize the hook. Module: 'ntdll.dll', function: "
                                             "'NtCreateRegistryTransaction'."));
    EXPECT_THAT(test::PartTexts(e),
                Contains(HasSubstr("Failed to retrieve the address of the function from libraries: 'ntdll.dll'")));

    // No hook stays behind: both calls succeed and the NtCreateTransaction prologue is unchanged.
    ExpectCreated(CreateTransaction());
    ExpectCreated(CreateRegistryTransaction());
    EXPECT_EQ(transactionBytes, FirstBytes(reinterpret_cast<void*>(g_createTransaction)));
}

TEST(CApiHooker, OneTokenForEveryCaller)
{
    std::shared_ptr<Common::CApiHooker> other;
    // The instance obtained on another thread must be the same shared object this thread gets.
    std::thread([&] { other = Common::CApiHooker::Instance(); }).join();
    EXPECT_EQ(other, Common::CApiHooker::Instance());
    EXPECT_NE(nullptr, other);
}

TEST(CApiHooker, AFailedUninitialisationIsLoggedNotThrown)
{
    // MinHook is not initialised at this point, so the token's own uninitialisation must fail.
    ASSERT_EQ(MH_ERROR_NOT_INITIALIZED, MH_Uninitialize());
    test::LogCapture capture;
    {
        // A token built directly, not through Instance, runs its destructor when this block ends.
        const Common::CApiHooker token;
    }
    const std::vector<std::string> lines = capture.Lines();
    // The failure shows up in the log, with MinHook's status text and the library message, and the
    // destructor does not throw.
    EXPECT_THAT(lines, Contains(HasSubstr("[WinApi] Uninstalling WinAPI redirection")));
    EXPECT_THAT(lines, Contains(HasSubstr("ERR |Failed to uninstall WinAPI redirection")));
    EXPECT_THAT(lines, Contains(HasSubstr("MinHook is not initialized yet, or already uninitialized.")));
    EXPECT_THAT(lines, Contains(HasSubstr("Failed to uninitialize MinHook library.")));
}

}  // namespace
