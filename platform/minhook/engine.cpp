// The engine behind MinHook's interface: one lock over a table of hooks, each
// with a slot of near memory holding its in-flight count, relay and
// trampoline.

#include "platform/minhook/minhook.h"

#include "platform/minhook/detour_guard.h"
#include "platform/minhook/near_memory.h"
#include "platform/minhook/thread_freezer.h"
#include "platform/minhook/trampoline.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace minhook {

namespace {

// How long removal waits for running detours before it gives up on freeing.
constexpr ULONGLONG kDrainMilliseconds = 2000;
constexpr std::size_t kMaxRead = 32;

constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

struct hook_t {
    std::uint8_t* target = nullptr;
    std::uint8_t* detour = nullptr;
    std::uint8_t* slot = nullptr;
    trampoline_t trampoline;
    std::array<std::uint8_t, kPatchSize> original{};
    bool enabled = false;

    std::uint8_t* Relay() const { return slot + kRelayOffset; }
    std::uint8_t* Trampoline() const { return slot + kTrampolineOffset; }
    volatile LONG64* Count() const { return reinterpret_cast<volatile LONG64*>(slot + kCountOffset); }
};

using hooks_t = std::vector<std::unique_ptr<hook_t>>;

class lock_t {
public:
    explicit lock_t(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    ~lock_t() { ::ReleaseSRWLockExclusive(&lock_); }
    lock_t(const lock_t&) = delete;
    lock_t& operator=(const lock_t&) = delete;

private:
    SRWLOCK& lock_;
};

struct engine_t {
    SRWLOCK lock = SRWLOCK_INIT;
    bool initialized = false;
    hooks_t hooks;
    slot_pool_t pool;
};

engine_t& Engine()
{
    static engine_t engine;
    return engine;
}

bool IsExecutable(const void* address)
{
    MEMORY_BASIC_INFORMATION info{};
    if (!address || ::VirtualQuery(address, &info, sizeof(info)) == 0)
        return false;
    return info.State == MEM_COMMIT && (info.Protect & kExecutable) != 0 && (info.Protect & PAGE_GUARD) == 0;
}

// Bytes that can be read from `address` on, up to what one decode may need.
std::size_t ReadableBytes(const std::uint8_t* address)
{
    std::size_t readable = 0;
    const std::uint8_t* at = address;
    while (readable < kMaxRead) {
        MEMORY_BASIC_INFORMATION info{};
        if (::VirtualQuery(at, &info, sizeof(info)) == 0 || info.State != MEM_COMMIT ||
            (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0)
            break;
        const auto* end = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize;
        readable += static_cast<std::size_t>(end - at);
        at = end;
    }
    return std::min(readable, kMaxRead);
}

hooks_t::iterator Find(hooks_t& hooks, const void* target)
{
    return std::find_if(hooks.begin(), hooks.end(), [target](const auto& hook) { return hook->target == target; });
}

// lock inc qword [rip - 16] (the count at the slot's start), then
// jmp [rip + 0] to the detour whose address follows.
void WriteRelay(const hook_t& hook)
{
    static constexpr std::uint8_t kCountIn[] = {0xF0, 0x48, 0xFF, 0x05, 0xF0, 0xFF, 0xFF, 0xFF};
    static constexpr std::uint8_t kJump[] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    static_assert(kRelayOffset + sizeof(kCountIn) - kCountOffset == 16, "the count sits 16 bytes before the jump");
    std::uint8_t* relay = hook.Relay();
    std::memset(relay, 0xCC, kRelaySize);
    std::memcpy(relay, kCountIn, sizeof(kCountIn));
    std::memcpy(relay + sizeof(kCountIn), kJump, sizeof(kJump));
    const auto detour = reinterpret_cast<std::uint64_t>(hook.detour);
    std::memcpy(relay + sizeof(kCountIn) + sizeof(kJump), &detour, sizeof(detour));
}

constexpr std::size_t kRelayJumpOffset = 8;

// Code of the target's first bytes is made writable before the other threads
// stand still and gets its protection back after they run again, so the
// frozen phase only copies bytes and moves threads.
class writable_code_t {
public:
    explicit writable_code_t(std::uint8_t* code) : code_(code)
    {
        writable_ = ::VirtualProtect(code_, kPatchSize, PAGE_EXECUTE_READWRITE, &old_) != FALSE;
    }
    ~writable_code_t()
    {
        if (!writable_)
            return;
        DWORD ignored = 0;
        ::VirtualProtect(code_, kPatchSize, old_, &ignored);
        ::FlushInstructionCache(::GetCurrentProcess(), code_, kPatchSize);
    }
    writable_code_t(const writable_code_t&) = delete;
    writable_code_t& operator=(const writable_code_t&) = delete;

    bool IsWritable() const { return writable_; }

private:
    std::uint8_t* code_;
    DWORD old_ = 0;
    bool writable_ = false;
};

void WritePatch(const hook_t& hook)
{
    std::uint8_t patch[kPatchSize] = {0xE9};
    const auto rel = static_cast<std::int32_t>(hook.Relay() - (hook.target + kPatchSize));
    std::memcpy(patch + 1, &rel, sizeof(rel));
    std::memcpy(hook.target, patch, kPatchSize);
}

void RestoreOriginal(const hook_t& hook)
{
    std::memcpy(hook.target, hook.original.data(), kPatchSize);
}

// A thread inside the patched bytes goes on at the same instruction in the
// trampoline.
std::uintptr_t MoveIntoTrampoline(const hook_t& hook, std::uintptr_t ip)
{
    const auto target = reinterpret_cast<std::uintptr_t>(hook.target);
    if (ip <= target || ip >= target + kPatchSize)
        return ip;
    const auto offset = hook.trampoline.TrampolineOffsetOf(ip - target);
    return offset ? reinterpret_cast<std::uintptr_t>(hook.Trampoline()) + *offset : ip;
}

// A thread inside the trampoline goes on at the same instruction in the
// target.
std::uintptr_t MoveOutOfTrampoline(const hook_t& hook, std::uintptr_t ip)
{
    const auto trampoline = reinterpret_cast<std::uintptr_t>(hook.Trampoline());
    if (ip < trampoline || ip >= trampoline + hook.trampoline.Size())
        return ip;
    const auto offset = hook.trampoline.TargetOffsetOf(ip - trampoline);
    return offset ? reinterpret_cast<std::uintptr_t>(hook.target) + *offset : ip;
}

// Before a slot may be freed no thread may stand in it. A thread in the relay
// goes straight to the detour, counted in if the relay has not done so yet.
std::uintptr_t MoveOutOfSlot(const hook_t& hook, std::uintptr_t ip)
{
    const auto relay = reinterpret_cast<std::uintptr_t>(hook.Relay());
    if (ip == relay) {
        ::InterlockedIncrement64(hook.Count());
        return reinterpret_cast<std::uintptr_t>(hook.detour);
    }
    if (ip > relay && ip < relay + kRelaySize)
        return reinterpret_cast<std::uintptr_t>(hook.detour);
    return MoveOutOfTrampoline(hook, ip);
}

bool WaitUntilIdle(const hook_t& hook, ULONGLONG deadline)
{
    for (;;) {
        if (::InterlockedCompareExchange64(hook.Count(), 0, 0) == 0)
            return true;
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(5);
    }
}

// Frees the slots of hooks no detour runs in any more, waiting until the
// deadline; the others stay allocated for good.
void Retire(engine_t& engine, const hooks_t& retired)
{
    const ULONGLONG deadline = ::GetTickCount64() + kDrainMilliseconds;
    std::vector<bool> idle;
    idle.reserve(retired.size());
    for (const auto& hook : retired)
        idle.push_back(WaitUntilIdle(*hook, deadline));
    lock_t lock(engine.lock);
    for (std::size_t i = 0; i < retired.size(); ++i) {
        if (idle[i])
            engine.pool.Release(retired[i]->slot);
    }
}

MH_STATUS CreateHook(void* target, void* detour, void** original)
{
    engine_t& engine = Engine();
    lock_t lock(engine.lock);
    if (!engine.initialized)
        return MH_ERROR_NOT_INITIALIZED;
    if (!IsExecutable(target) || !IsExecutable(detour))
        return MH_ERROR_NOT_EXECUTABLE;
    if (Find(engine.hooks, target) != engine.hooks.end())
        return MH_ERROR_ALREADY_CREATED;
    auto hook = std::make_unique<hook_t>();
    hook->target = static_cast<std::uint8_t*>(target);
    hook->detour = static_cast<std::uint8_t*>(detour);
    engine.hooks.reserve(engine.hooks.size() + 1);
    hook->slot = engine.pool.Acquire(target);
    if (!hook->slot)
        return MH_ERROR_MEMORY_ALLOC;
    const auto trampoline = reinterpret_cast<std::uintptr_t>(hook->Trampoline());
    if (!hook->trampoline.Build(hook->target, ReadableBytes(hook->target), trampoline)) {
        engine.pool.Release(hook->slot);
        return MH_ERROR_UNSUPPORTED_FUNCTION;
    }
    std::memcpy(hook->Trampoline(), hook->trampoline.Code(), hook->trampoline.Size());
    WriteRelay(*hook);
    ::FlushInstructionCache(::GetCurrentProcess(), hook->slot, kSlotSize);
    std::memcpy(hook->original.data(), hook->target, kPatchSize);
    if (original)
        *original = hook->Trampoline();
    engine.hooks.push_back(std::move(hook));
    return MH_OK;
}

// Turns the hook of `target` on or off: `patch` writes the target's new first
// bytes while every other thread stands still, and `move` tells where a thread
// caught inside the code being replaced goes on.
MH_STATUS SwitchHook(void* target, bool enable, std::uintptr_t (*move)(const hook_t&, std::uintptr_t),
                     void (*patch)(const hook_t&))
{
    engine_t& engine = Engine();
    lock_t lock(engine.lock);
    if (!engine.initialized)
        return MH_ERROR_NOT_INITIALIZED;
    const auto found = Find(engine.hooks, target);
    if (found == engine.hooks.end())
        return MH_ERROR_NOT_CREATED;
    hook_t& hook = **found;
    if (hook.enabled == enable)
        return enable ? MH_ERROR_ENABLED : MH_ERROR_DISABLED;
    writable_code_t code(hook.target);
    if (!code.IsWritable())
        return MH_ERROR_MEMORY_PROTECT;
    thread_freezer_t freezer([&hook, move](std::uintptr_t ip) { return move(hook, ip); });
    patch(hook);
    hook.enabled = enable;
    return MH_OK;
}

MH_STATUS EnableHook(void* target)
{
    return SwitchHook(target, true, MoveIntoTrampoline, WritePatch);
}

MH_STATUS DisableHook(void* target)
{
    return SwitchHook(target, false, MoveOutOfTrampoline, RestoreOriginal);
}

// Restores the original bytes of every enabled hook in `hooks` and moves all
// threads out of their slots, in one frozen phase. Hooks whose code cannot be
// made writable stay enabled and are left out of `hooks`; the result tells
// whether any did.
MH_STATUS Unhook(hooks_t& hooks, hooks_t& kept)
{
    std::vector<std::unique_ptr<writable_code_t>> writable;
    writable.reserve(hooks.size());
    hooks_t unhooked;
    unhooked.reserve(hooks.size());
    for (auto& hook : hooks) {
        if (hook->enabled) {
            writable.push_back(std::make_unique<writable_code_t>(hook->target));
            if (!writable.back()->IsWritable()) {
                kept.push_back(std::move(hook));
                continue;
            }
        }
        unhooked.push_back(std::move(hook));
    }
    hooks = std::move(unhooked);
    {
        thread_freezer_t freezer([&hooks](std::uintptr_t ip) {
            for (const auto& hook : hooks)
                ip = MoveOutOfSlot(*hook, ip);
            return ip;
        });
        for (auto& hook : hooks) {
            if (hook->enabled)
                RestoreOriginal(*hook);
            hook->enabled = false;
        }
    }
    return kept.empty() ? MH_OK : MH_ERROR_MEMORY_PROTECT;
}

MH_STATUS RemoveHook(void* target)
{
    engine_t& engine = Engine();
    hooks_t retired;
    {
        lock_t lock(engine.lock);
        if (!engine.initialized)
            return MH_ERROR_NOT_INITIALIZED;
        const auto found = Find(engine.hooks, target);
        if (found == engine.hooks.end())
            return MH_ERROR_NOT_CREATED;
        retired.reserve(1);
        retired.push_back(std::move(*found));
        engine.hooks.erase(found);
        hooks_t kept;
        kept.reserve(1);
        if (Unhook(retired, kept) != MH_OK) {
            engine.hooks.push_back(std::move(kept.front()));
            return MH_ERROR_MEMORY_PROTECT;
        }
    }
    Retire(engine, retired);
    return MH_OK;
}

MH_STATUS Uninitialize()
{
    engine_t& engine = Engine();
    hooks_t retired;
    MH_STATUS status = MH_OK;
    {
        lock_t lock(engine.lock);
        if (!engine.initialized)
            return MH_ERROR_NOT_INITIALIZED;
        retired = std::move(engine.hooks);
        engine.hooks.clear();
        hooks_t kept;
        kept.reserve(retired.size());
        // Hooks that stay patched keep their slots for good.
        status = Unhook(retired, kept);
        engine.initialized = false;
    }
    Retire(engine, retired);
    return status;
}

template <typename Operation>
MH_STATUS Guarded(Operation&& operation) noexcept
{
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return MH_ERROR_MEMORY_ALLOC;
    } catch (...) {
        return MH_UNKNOWN;
    }
}

}  // namespace

void LeaveDetour(const void* trampoline) noexcept
{
    if (!trampoline)
        return;
    auto* slot = static_cast<std::uint8_t*>(const_cast<void*>(trampoline)) - kTrampolineOffset;
    ::InterlockedDecrement64(reinterpret_cast<volatile LONG64*>(slot + kCountOffset));
}

}  // namespace minhook

extern "C" {

MH_STATUS MH_Initialize()
{
    minhook::engine_t& engine = minhook::Engine();
    minhook::lock_t lock(engine.lock);
    if (engine.initialized)
        return MH_ERROR_ALREADY_INITIALIZED;
    engine.initialized = true;
    return MH_OK;
}

MH_STATUS MH_Uninitialize()
{
    return minhook::Guarded([] { return minhook::Uninitialize(); });
}

MH_STATUS MH_CreateHook(void* pTarget, void* pDetour, void** ppOriginal)
{
    return minhook::Guarded([&] { return minhook::CreateHook(pTarget, pDetour, ppOriginal); });
}

MH_STATUS MH_RemoveHook(void* pTarget)
{
    return minhook::Guarded([&] { return minhook::RemoveHook(pTarget); });
}

MH_STATUS MH_EnableHook(void* pTarget)
{
    return minhook::Guarded([&] { return minhook::EnableHook(pTarget); });
}

MH_STATUS MH_DisableHook(void* pTarget)
{
    return minhook::Guarded([&] { return minhook::DisableHook(pTarget); });
}
}
