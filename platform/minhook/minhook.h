#pragma once
// The inline hooking engine, with MinHook's interface: a hook redirects the
// start of a function (the target) to a replacement (the detour) with a
// 5-byte relative jump to a relay near the target, and hands out a trampoline
// through which the detour reaches the unchanged function.
//
// Every detour must hold a minhook::detour_guard_t for its whole run (see
// detour_guard.h): removing a hook waits for running detours before it frees
// their relay and trampoline.

enum MH_STATUS {
    MH_UNKNOWN = -1,
    MH_OK = 0,
    MH_ERROR_ALREADY_INITIALIZED = 1,
    MH_ERROR_NOT_INITIALIZED = 2,
    MH_ERROR_ALREADY_CREATED = 3,
    MH_ERROR_NOT_CREATED = 4,
    MH_ERROR_ENABLED = 5,
    MH_ERROR_DISABLED = 6,
    MH_ERROR_NOT_EXECUTABLE = 7,
    MH_ERROR_UNSUPPORTED_FUNCTION = 8,
    MH_ERROR_MEMORY_ALLOC = 9,
    MH_ERROR_MEMORY_PROTECT = 10,
};

extern "C" {

MH_STATUS MH_Initialize();
// Disables and removes every hook. Relays and trampolines whose detours are
// still running after a bounded wait stay allocated.
MH_STATUS MH_Uninitialize();

// Creates a disabled hook and stores its trampoline in *ppOriginal (when
// given).
MH_STATUS MH_CreateHook(void* pTarget, void* pDetour, void** ppOriginal);
// Disables the hook when needed, then waits a bounded time for its running
// detours; if they are still running then, its relay and trampoline stay
// allocated so they can finish.
MH_STATUS MH_RemoveHook(void* pTarget);
MH_STATUS MH_EnableHook(void* pTarget);
// Writes the target's original bytes back.
MH_STATUS MH_DisableHook(void* pTarget);
}
