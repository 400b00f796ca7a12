#pragma once
// The in-flight count of a hook's detours. The relay counts every run in
// before it jumps to the detour; the detour counts itself out by holding a
// guard, made first thing with the hook's trampoline, until it returns:
//
//     static LONG WINAPI DetourRegFlushKey(HKEY key)
//     {
//         minhook::detour_guard_t guard(g_originalRegFlushKey);
//         ...
//         return g_originalRegFlushKey(key);
//     }
//
// A hook is freed only while its count is zero, so no thread is left running
// in (or returning into) a freed trampoline.

namespace minhook {

// Counts one run of the hook with this trampoline out; null does nothing.
void LeaveDetour(const void* trampoline) noexcept;

class detour_guard_t {
public:
    // Takes the trampoline as the hook's creator stored it, typed or not.
    template <typename T>
    explicit detour_guard_t(T* trampoline) noexcept : trampoline_(reinterpret_cast<const void*>(trampoline))
    {
    }
    ~detour_guard_t() { LeaveDetour(trampoline_); }

    detour_guard_t(const detour_guard_t&) = delete;
    detour_guard_t& operator=(const detour_guard_t&) = delete;

private:
    const void* trampoline_;
};

}  // namespace minhook
