#pragma once
// Interception of the process's registry API calls for the host's callback
// objects. A handler redirects 28 advapi32 functions (key creation and
// deletion, value writes and deletions, flush, rename, key security) into
// detours that report each call to every registered callback before and after
// it runs. The callback list is process-wide and outlives handlers.

#include "converter/registry/api_hook.h"
#include "converter/registry/registry_callback.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace Windows {

// One registered callback with the one reference the list holds.
struct SRegistryCallbackEntry {
    IWindowsRegistryCallback* callback = nullptr;
    std::int32_t cookie = 0;
};

// Entries copied for one intercepted call, each holding its own reference.
using registry_callback_snapshot_t = std::vector<SRegistryCallbackEntry>;

class CWindowsRegistryHandler {
public:
    // Installs the hooks, disabled. A failure removes those made so far and
    // propagates ("Failed to install Windows Registry handler" is logged).
    CWindowsRegistryHandler();
    // Disables the hooks, waits a bounded time for running detours, then
    // removes the hooks. Never throws.
    ~CWindowsRegistryHandler();

    CWindowsRegistryHandler(const CWindowsRegistryHandler&) = delete;
    CWindowsRegistryHandler& operator=(const CWindowsRegistryHandler&) = delete;

    // Switches every hook under the callback mutex; a value equal to the
    // current one does nothing. A failing hook leaves the flag as it was.
    void Enable(bool enable);
    bool IsEnabled() const { return enabled_.load(); }

    // The callback list. Cookies run 1, 2, 3...; a refused call uses up one.
    static std::int32_t AddCallback(IWindowsRegistryCallback* callback);
    // True when an entry was removed. Its reference is given back after the
    // mutex is released, so the object's last Release may call anything.
    static bool RemoveCallback(std::int32_t cookie);
    // Makes `cookie` the last one issued, so tests reach the counter's wrap
    // without four billion calls.
    static void SetLastCookie(std::int32_t cookie);
    // The caller holds CallbackMutex().
    static registry_callback_snapshot_t CopyCallbacks();
    // Gives back the snapshot's references; call it without the mutex.
    static void ReleaseCallbacks(registry_callback_snapshot_t& snapshot) noexcept;

    // Calls one method of one callback and gives its HRESULT.
    using binder_t = std::function<HRESULT(IWindowsRegistryCallback*)>;
    // In snapshot order; the first failure ends the loop and propagates.
    static void InvokeCallbacks(const registry_callback_snapshot_t& snapshot, const binder_t& binder);
    // A negative HRESULT or an exception is logged with the callback's pointer
    // and cookie and thrown on with the cookie as context.
    static void InvokeCallback(const SRegistryCallbackEntry& entry, const binder_t& binder);

    // Guards the callback list and the switching of hooks. Not recursive.
    static std::mutex& CallbackMutex();

private:
    void Install();
    void SwitchHooks(bool enable);

    std::atomic<bool> enabled_{false};
    std::list<std::shared_ptr<APIHook>> hooks_;
};

}  // namespace Windows
