// The process-wide list of the host's registry callbacks and the calls into
// them. No host object is called while the callback mutex is held except for
// AddRef, and nothing is logged under it: a Release or a log receiver of the
// host may itself write the registry and so enter a detour that takes the
// mutex.

#include "converter/registry/windows_registry_handler.h"

#include "converter/common/com_exc.h"
#include "converter/common/library_log.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/format/format.h"
#include "framework/strings/small_hex_text.h"

#include <limits>
#include <string>

namespace Windows {

namespace {

struct callback_list_t {
    std::mutex mutex;
    std::list<SRegistryCallbackEntry> entries;
    std::int32_t counter = 0;
};

// Never destroyed: detours may still run while the library's objects go, and
// the entries left at unload are abandoned rather than released, since no host
// object may be called under the loader lock.
callback_list_t& List()
{
    static callback_list_t* const list = new callback_list_t;
    return *list;
}

// The counter wraps from the largest value to the smallest, as a 32-bit
// register does, without signed overflow.
std::int32_t Advance(std::int32_t value)
{
    return value == std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::min() : value + 1;
}

void LogCallbackFailure(const SRegistryCallbackEntry& entry, const std::exception& failure) noexcept
{
    try {
        CLibraryLog::Instance().Error(
            strings::FormatPreservingLastError(
                "[WindowsRegistryHandler] Failed to execute Windows Registry callback, cookie %1:%2",
                strings::PointerToHexString(entry.callback), std::to_string(entry.cookie)),
            failure);
    } catch (...) {
    }
}

}  // namespace

std::mutex& CWindowsRegistryHandler::CallbackMutex()
{
    return List().mutex;
}

std::int32_t CWindowsRegistryHandler::AddCallback(IWindowsRegistryCallback* callback)
{
    callback_list_t& list = List();
    const std::lock_guard<std::mutex> hold(list.mutex);
    list.counter = Advance(list.counter);
    const std::int32_t cookie = list.counter;
    if (callback == nullptr)
        throw exc::runtime_exc_t("Invalid %1 pointer.", std::string("pCallback"));
    if (cookie == 0)
        throw exc::runtime_exc_t("Invalid %1 argument.", std::string("cookie"));
    list.entries.push_back(SRegistryCallbackEntry{callback, cookie});
    callback->AddRef();
    return cookie;
}

void CWindowsRegistryHandler::SetLastCookie(std::int32_t cookie)
{
    callback_list_t& list = List();
    const std::lock_guard<std::mutex> hold(list.mutex);
    list.counter = cookie;
}

bool CWindowsRegistryHandler::RemoveCallback(std::int32_t cookie)
{
    callback_list_t& list = List();
    std::list<SRegistryCallbackEntry> removed;
    {
        const std::lock_guard<std::mutex> hold(list.mutex);
        for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
            if (it->cookie == cookie) {
                removed.splice(removed.end(), list.entries, it);
                break;
            }
        }
    }
    if (removed.empty())
        return false;
    removed.front().cookie = 0;
    removed.front().callback->Release();
    return true;
}

registry_callback_snapshot_t CWindowsRegistryHandler::CopyCallbacks()
{
    const std::list<SRegistryCallbackEntry>& entries = List().entries;
    registry_callback_snapshot_t snapshot;
    snapshot.reserve(entries.size());
    for (const SRegistryCallbackEntry& entry : entries) {
        snapshot.push_back(entry);
        entry.callback->AddRef();
    }
    return snapshot;
}

void CWindowsRegistryHandler::ReleaseCallbacks(registry_callback_snapshot_t& snapshot) noexcept
{
    for (const SRegistryCallbackEntry& entry : snapshot)
        entry.callback->Release();
    snapshot.clear();
}

void CWindowsRegistryHandler::InvokeCallbacks(const registry_callback_snapshot_t& snapshot, const binder_t& binder)
{
    for (const SRegistryCallbackEntry& entry : snapshot)
        InvokeCallback(entry, binder);
}

void CWindowsRegistryHandler::InvokeCallback(const SRegistryCallbackEntry& entry, const binder_t& binder)
{
    try {
        const HRESULT result = binder(entry.callback);
        if (result < 0)
            throw exc::com_exc_t(result);
    } catch (const std::exception& e) {
        LogCallbackFailure(entry, e);
        exc::RethrowWithMessage("Failed to call Windows Registry callback %1", std::to_string(entry.cookie), e);
    }
}

}  // namespace Windows
