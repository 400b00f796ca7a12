/*
 * Exercises the hooking engine on small functions assembled by hand into an executable buffer, and
 * on threads stopped inside them. Each fixture test initializes the engine in SetUp and
 * uninitializes it in TearDown. Hooks are created with a process-wide function pointer as the
 * trampoline slot, and each detour calls back through that pointer. The tests take hooks through
 * create, enable, disable and remove, and check that the target bytes come back exactly. They also
 * check that a thread stopped in the patched bytes, a trampoline or the relay is moved to the
 * matching place. Finally, they check that removal waits for a running detour before freeing its
 * trampoline, and gives up after a bound.
 */
#include "platform/minhook/detour_guard.h"
#include "platform/minhook/minhook.h"

#include "code_buffer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

using test::code_buffer_t;
using test::code_t;
using test::Join;

using int_function_t = int (*)(int);
using void_function_t = int (*)();

// Counts a trampoline as freed when VirtualQuery cannot describe its address, when its page is no
// longer committed, or when its first byte has been overwritten with 0xCC. Any other committed
// content counts as still live.
bool IsReleased(const void* slotCode)
{
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(slotCode, &info, sizeof(info)) == 0 || info.State != MEM_COMMIT)
        return true;
    return *static_cast<const std::uint8_t*>(slotCode) == 0xCC;
}

// Copies count bytes starting at address, so a snapshot taken before hooking can be compared with
// the same range after disabling or removal.
code_t BytesAt(const void* address, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(address);
    return code_t(bytes, bytes + count);
}

// Where the patch at an enabled target jumps to.
const std::uint8_t* RelayOf(const std::uint8_t* target)
{
    // The patch is read as one opcode byte followed by a 32-bit displacement. The destination is
    // the address after those five bytes plus the displacement, so a displacement of 0x20 at
    // target T gives T + 0x25. memcpy reads the unaligned displacement.
    std::int32_t rel = 0;
    std::memcpy(&rel, target + 1, sizeof(rel));
    return target + 5 + rel;
}

// Functions of known bytes:
//   Add100(x)  = [data] + x with data 100; a RIP-relative load among the copied instructions;
//   Add5(x)    = x + 5 through a rel32 call that is copied;
//   Nops()     = 42 after eight nops, so every patched byte is an instruction start;
//   Branchy()  has a short branch among its first bytes.
struct functions_t {
    // Holds all four functions and their data word in one buffer. The functions sit at fixed
    // offsets 0x80 apart and the data at 0x400, so the rel32 displacements between them stay
    // small.
    code_buffer_t code;
    std::uint8_t* add100 = nullptr;
    std::uint8_t* add5 = nullptr;
    std::uint8_t* nops = nullptr;
    // Branchy's je sits at offsets 2 and 3, inside the first five bytes the patch covers. The
    // engine refuses this target with MH_ERROR_UNSUPPORTED_FUNCTION.
    std::uint8_t* branchy = nullptr;

    functions_t()
    {
        // The data word is written before add100 is assembled, because Rel32 measures the load's
        // displacement to this address.
        std::uint8_t* data = code.At(0x400);
        const std::int32_t hundred = 100;
        std::memcpy(data, &hundred, sizeof(hundred));
        // The load's displacement counts from add100 + 10, the end of the mov: four bytes of sub,
        // two opcode bytes, then four displacement bytes. With data at 100, Add100(1) is 101.
        add100 = code.At(0x000);
        // sub rsp,0x28 ; mov eax,[rip+data] ; add eax,ecx ; add rsp,0x28 ; ret
        code.Put(0x000, Join({{0x48, 0x83, 0xEC, 0x28, 0x8B, 0x05},
                              code_buffer_t::Rel32(add100 + 10, data),
                              {0x01, 0xC8, 0x48, 0x83, 0xC4, 0x28, 0xC3}}));
        std::uint8_t* plus5 = code.At(0x080);
        code.Put(0x080, {0x83, 0xC0, 0x05, 0xC3});  // add eax,5 ; ret
        // The call's displacement counts from add5 + 8: push is one byte, mov two, then the call
        // opcode and four displacement bytes. The mov puts the argument in eax, where plus5 adds
        // 5, so Add5(1) is 6.
        add5 = code.At(0x100);
        // push rbx ; mov eax,ecx ; call plus5 ; pop rbx ; ret
        code.Put(0x100, Join({{0x53, 0x89, 0xC8, 0xE8}, code_buffer_t::Rel32(add5 + 8, plus5), {0x5B, 0xC3}}));
        // Eight one-byte nops make every offset in the patched range an instruction start. A
        // thread can therefore be parked at nops + 3 and mapped to the same offset in the
        // trampoline.
        nops = code.Put(0x180, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3});
        // test ecx,ecx ; je +3 ; mov eax,ecx ; ret ; xor eax,eax ; ret
        branchy = code.Put(0x200, {0x85, 0xC9, 0x74, 0x03, 0x89, 0xC8, 0xC3, 0x31, 0xC0, 0xC3});
    }
};

// Detours reach their trampolines through process-wide pointers, as the
// converter's detours do.
int_function_t g_add100 = nullptr;
// Trampoline slots written by MH_CreateHook, one per hooked function, read by the matching detour.
int_function_t g_add5 = nullptr;
void_function_t g_nops = nullptr;
// Set by BlockingDetourNops once it is inside the detour, so the drain fixture starts removal only
// while a run is in progress.
HANDLE g_entered = nullptr;
// Holds BlockingDetourNops until the test sets it, with a 30 second wait as the limit.
HANDLE g_release = nullptr;

// Doubling makes the hooked result differ from the plain one: 101 through the trampoline, 202
// through the detour.
int DetourAdd100(int x)
{
    minhook::detour_guard_t guard(g_add100);
    return g_add100(x) * 2;
}

// Add5(1) is 6 plain and 60 through this detour.
int DetourAdd5(int x)
{
    minhook::detour_guard_t guard(g_add5);
    return g_add5(x) * 10;
}

// Nops() is 42, so a result of 43 shows the call ran the detour.
int DetourNops()
{
    minhook::detour_guard_t guard(g_nops);
    return g_nops() + 1;
}

// Runs until the test lets it go.
int BlockingDetourNops()
{
    // The guard lives across the whole wait and the trampoline call; this is the window in which
    // the drain tests remove the hook.
    minhook::detour_guard_t guard(g_nops);
    ::SetEvent(g_entered);
    ::WaitForSingleObject(g_release, 30000);
    return g_nops() + 1;
}

template <typename F>
void* Address(F function)
{
    return reinterpret_cast<void*>(function);
}

template <typename F>
void** Slot(F& pointer)
{
    // Gives the address of a typed function pointer as void**, the form in which MH_CreateHook
    // takes the slot it stores the trampoline into.
    return reinterpret_cast<void**>(&pointer);
}

class MinHookEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MH_OK, MH_Initialize()); }
    void TearDown() override { EXPECT_EQ(MH_OK, MH_Uninitialize()); }

    functions_t f;
};

// Uses no fixture because it drives initialization itself. Every hook call before MH_Initialize,
// and a second uninitialize, reports MH_ERROR_NOT_INITIALIZED.
TEST(MinHookLifecycle, EngineStatesAnswerTheirStatus)
{
    int data = 0;
    EXPECT_EQ(MH_ERROR_NOT_INITIALIZED, MH_Uninitialize());
    EXPECT_EQ(MH_ERROR_NOT_INITIALIZED, MH_CreateHook(&data, &data, nullptr));
    EXPECT_EQ(MH_ERROR_NOT_INITIALIZED, MH_EnableHook(&data));
    EXPECT_EQ(MH_ERROR_NOT_INITIALIZED, MH_DisableHook(&data));
    EXPECT_EQ(MH_ERROR_NOT_INITIALIZED, MH_RemoveHook(&data));
    EXPECT_EQ(MH_OK, MH_Initialize());
    EXPECT_EQ(MH_ERROR_ALREADY_INITIALIZED, MH_Initialize());
    EXPECT_EQ(MH_OK, MH_Uninitialize());
    EXPECT_EQ(MH_ERROR_NOT_INITIALIZED, MH_Uninitialize());
}

TEST_F(MinHookEngine, HookStatesAnswerTheirStatus)
{
    int data = 0;
    void* detour = Address(&DetourAdd100);
    // A stack int is not executable, and neither is null. Both the target and the detour are
    // checked.
    EXPECT_EQ(MH_ERROR_NOT_EXECUTABLE, MH_CreateHook(&data, detour, nullptr));
    EXPECT_EQ(MH_ERROR_NOT_EXECUTABLE, MH_CreateHook(nullptr, detour, nullptr));
    EXPECT_EQ(MH_ERROR_NOT_EXECUTABLE, MH_CreateHook(f.add100, &data, nullptr));
    EXPECT_EQ(MH_ERROR_UNSUPPORTED_FUNCTION, MH_CreateHook(f.branchy, detour, nullptr));
    EXPECT_EQ(MH_ERROR_NOT_CREATED, MH_EnableHook(f.add100));

    ASSERT_EQ(MH_OK, MH_CreateHook(f.add100, detour, Slot(g_add100)));
    EXPECT_EQ(MH_ERROR_ALREADY_CREATED, MH_CreateHook(f.add100, detour, nullptr));
    // A new hook starts disabled, so disabling it first reports MH_ERROR_DISABLED.
    EXPECT_EQ(MH_ERROR_DISABLED, MH_DisableHook(f.add100));
    EXPECT_EQ(MH_OK, MH_EnableHook(f.add100));
    EXPECT_EQ(MH_ERROR_ENABLED, MH_EnableHook(f.add100));
    EXPECT_EQ(MH_OK, MH_DisableHook(f.add100));
    EXPECT_EQ(MH_ERROR_DISABLED, MH_DisableHook(f.add100));
    EXPECT_EQ(MH_OK, MH_RemoveHook(f.add100));
    EXPECT_EQ(MH_ERROR_NOT_CREATED, MH_RemoveHook(f.add100));
    // The hook created again below is left in place for TearDown's MH_Uninitialize to remove.
    EXPECT_EQ(MH_ERROR_NOT_CREATED, MH_EnableHook(f.add100));
    // A removed target can be hooked again.
    EXPECT_EQ(MH_OK, MH_CreateHook(f.add100, detour, Slot(g_add100)));
}

TEST_F(MinHookEngine, CallsGoThroughDetourAndTrampolineWhileEnabled)
{
    struct case_t {
        const char* name;
        std::uint8_t* target;
        void* detour;
        int_function_t* trampoline;
        int plain;   // f(1) unhooked
        int hooked;  // f(1) through the detour
    };
    const case_t cases[] = {
        {"RIP-relative load", f.add100, Address(&DetourAdd100), &g_add100, 101, 202},
        {"rel32 call", f.add5, Address(&DetourAdd5), &g_add5, 6, 60},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const auto function = reinterpret_cast<int_function_t>(c.target);
        // Sixteen bytes cover the five-byte patch and beyond, so a stray write past the patch
        // shows up as well.
        const code_t original = BytesAt(c.target, 16);
        ASSERT_EQ(MH_OK, MH_CreateHook(c.target, c.detour, Slot(*c.trampoline)));
        EXPECT_EQ(original, BytesAt(c.target, 16));  // created disabled
        // The trampoline works even while the hook is disabled. The relocated load must still read
        // 100, and the copied call must still reach plus5.
        EXPECT_EQ(c.plain, (*c.trampoline)(1));
        ASSERT_EQ(MH_OK, MH_EnableHook(c.target));
        // The opcode byte RelayOf reads the displacement after.
        EXPECT_EQ(0xE9, c.target[0]);
        EXPECT_EQ(c.hooked, function(1));
        EXPECT_EQ(c.plain, (*c.trampoline)(1));
        ASSERT_EQ(MH_OK, MH_DisableHook(c.target));
        EXPECT_EQ(original, BytesAt(c.target, 16));
        EXPECT_EQ(c.plain, function(1));
        ASSERT_EQ(MH_OK, MH_EnableHook(c.target));
        EXPECT_EQ(c.hooked, function(1));
        // Taken while the hook still exists, so IsReleased checks the trampoline this hook used.
        const void* trampoline = Address(*c.trampoline);
        ASSERT_EQ(MH_OK, MH_RemoveHook(c.target));
        EXPECT_EQ(original, BytesAt(c.target, 16));
        EXPECT_EQ(c.plain, function(1));
        EXPECT_TRUE(IsReleased(trampoline));
    }
}

// Uninitializing with two enabled hooks must unpatch both targets and free both trampolines.
TEST_F(MinHookEngine, UninitializeRestoresEveryTarget)
{
    const code_t add100 = BytesAt(f.add100, 16);
    const code_t add5 = BytesAt(f.add5, 16);
    ASSERT_EQ(MH_OK, MH_CreateHook(f.add100, Address(&DetourAdd100), Slot(g_add100)));
    ASSERT_EQ(MH_OK, MH_CreateHook(f.add5, Address(&DetourAdd5), Slot(g_add5)));
    ASSERT_EQ(MH_OK, MH_EnableHook(f.add100));
    ASSERT_EQ(MH_OK, MH_EnableHook(f.add5));
    ASSERT_EQ(MH_OK, MH_Uninitialize());
    EXPECT_EQ(add100, BytesAt(f.add100, 16));
    EXPECT_EQ(add5, BytesAt(f.add5, 16));
    EXPECT_EQ(101, reinterpret_cast<int_function_t>(f.add100)(1));
    EXPECT_TRUE(IsReleased(Address(g_add100)));
    EXPECT_TRUE(IsReleased(Address(g_add5)));
    ASSERT_EQ(MH_OK, MH_Initialize());  // for TearDown
}

TEST_F(MinHookEngine, EnablingMovesAThreadOutOfThePatchedBytes)
{
    test::parked_thread_t thread(f.code);
    ASSERT_TRUE(thread.IsSpinning());
    // Offset 3 lies inside the bytes the patch will overwrite. Enabling must move the thread to
    // offset 3 of the trampoline, where the copied nops sit.
    thread.ParkAt(f.nops + 3);
    ASSERT_EQ(MH_OK, MH_CreateHook(f.nops, Address(&DetourNops), Slot(g_nops)));
    ASSERT_EQ(MH_OK, MH_EnableHook(f.nops));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_nops) + 3, thread.Ip());
    thread.Resume();
    EXPECT_EQ(42u, thread.WaitForResult());  // past the entry: no detour
}

TEST_F(MinHookEngine, DisablingMovesAThreadOutOfTheTrampoline)
{
    test::parked_thread_t thread(f.code);
    ASSERT_TRUE(thread.IsSpinning());
    ASSERT_EQ(MH_OK, MH_CreateHook(f.nops, Address(&DetourNops), Slot(g_nops)));
    ASSERT_EQ(MH_OK, MH_EnableHook(f.nops));
    // The reverse move: offset 3 of the trampoline maps back to nops + 3 when the patch is taken
    // out.
    thread.ParkAt(reinterpret_cast<std::uint8_t*>(g_nops) + 3);
    ASSERT_EQ(MH_OK, MH_DisableHook(f.nops));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.nops) + 3, thread.Ip());
    thread.Resume();
    EXPECT_EQ(42u, thread.WaitForResult());
}

TEST_F(MinHookEngine, RemovalSendsAThreadInTheRelayOnToItsDetourAndWaitsForIt)
{
    test::parked_thread_t thread(f.code);
    ASSERT_TRUE(thread.IsSpinning());
    ASSERT_EQ(MH_OK, MH_CreateHook(f.nops, Address(&DetourNops), Slot(g_nops)));
    ASSERT_EQ(MH_OK, MH_EnableHook(f.nops));
    const void* trampoline = Address(g_nops);
    // Parked at the relay, after the patched entry has been taken but before the detour is
    // reached.
    thread.ParkAt(RelayOf(f.nops));

    std::atomic<int> status{-100};
    // Removal runs on another thread because it blocks until the parked run is done.
    std::thread remover([&status, this] { status = MH_RemoveHook(f.nops); });
    const auto detour = reinterpret_cast<std::uintptr_t>(&DetourNops);
    // Polls up to 500 times at 10 ms, about five seconds, for the engine to move the parked thread
    // from the relay to the detour's entry.
    for (int i = 0; i < 500 && thread.Ip() != detour; ++i)
        ::Sleep(10);
    EXPECT_EQ(detour, thread.Ip());
    ::Sleep(200);
    EXPECT_EQ(-100, status.load());  // still waiting for the parked run
    thread.Resume();
    remover.join();
    EXPECT_EQ(MH_OK, status.load());
    // 43 means the run that sat in the relay went through the detour, not straight to the
    // original.
    EXPECT_EQ(43u, thread.WaitForResult());
    EXPECT_TRUE(IsReleased(trampoline));
}

// Each test starts with one caller blocked inside BlockingDetourNops and one thread already in
// MH_RemoveHook.
class MinHookDrain : public MinHookEngine {
protected:
    void SetUp() override
    {
        MinHookEngine::SetUp();
        // Manual-reset events, created unset, so one SetEvent releases every wait and stays set.
        g_entered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(MH_OK, MH_CreateHook(f.nops, Address(&BlockingDetourNops), Slot(g_nops)));
        ASSERT_EQ(MH_OK, MH_EnableHook(f.nops));
        caller_ = std::thread([this] { result_ = reinterpret_cast<void_function_t>(f.nops)(); });
        // Removal starts only after the caller is known to be inside the detour.
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(g_entered, 5000));
        remover_ = std::thread([this] { status_ = MH_RemoveHook(f.nops); });
    }

    void TearDown() override
    {
        ::SetEvent(g_release);
        if (caller_.joinable())
            caller_.join();
        if (remover_.joinable())
            remover_.join();
        ::CloseHandle(g_entered);
        ::CloseHandle(g_release);
        MinHookEngine::TearDown();
    }

    std::thread caller_;
    std::thread remover_;
    std::atomic<int> result_{0};
    // -100 marks that MH_RemoveHook has not yet returned.
    std::atomic<int> status_{-100};
};

TEST_F(MinHookDrain, RemovalWaitsForARunningDetourThenFrees)
{
    const void* trampoline = Address(g_nops);
    ::Sleep(300);
    // After 300 ms, removal has still not returned and the trampoline is still mapped.
    EXPECT_EQ(-100, status_.load());
    EXPECT_FALSE(IsReleased(trampoline));
    ::SetEvent(g_release);
    remover_.join();
    caller_.join();
    EXPECT_EQ(MH_OK, status_.load());
    EXPECT_EQ(43, result_.load());
    EXPECT_TRUE(IsReleased(trampoline));
    // The first byte is the nop again, so the target was restored.
    EXPECT_EQ(0x90, f.nops[0]);
}

TEST_F(MinHookDrain, PastTheBoundTheRelayStaysAndTheCallReturns)
{
    const void* trampoline = Address(g_nops);
    // No release before this join: the remover must return on its own while the caller is still
    // inside the detour.
    remover_.join();  // gives up waiting after its bound
    EXPECT_EQ(MH_OK, status_.load());
    EXPECT_EQ(0x90, f.nops[0]);
    // The trampoline stays mapped because the caller still has to return through it.
    EXPECT_FALSE(IsReleased(trampoline));
    ::SetEvent(g_release);
    caller_.join();
    EXPECT_EQ(43, result_.load());
}

}  // namespace
