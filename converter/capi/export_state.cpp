/*
 * Keeps two pieces of state behind two separate mutexes: the last-error texts keyed by Windows
 * thread id, and the registry from handle ids to boost::any values. Because the locks are
 * separate, storing a failure text never waits on a registry lookup. SetLastError overwrites the
 * thread's entry, GetLastError copies it and TakeLastError moves it out and erases it, so a second
 * take returns empty. Registering an id that is already taken throws, and removing swaps the value
 * out so that it is destroyed after the lock is released.
 */
#include "converter/capi/export_state.h"

#include "framework/exc/exc_base.h"

namespace capi {

CExportState& CExportState::Instance()
{
    // A function-local static, so it is built once, on the first call, and C++11 makes that first
    // construction thread-safe.
    static CExportState state;
    return state;
}

void CExportState::SetLastError(const std::string& text)
{
    std::lock_guard<std::mutex> hold(errorLock_);
    lastErrors_[::GetCurrentThreadId()] = text;
}

std::string CExportState::GetLastError() const
{
    std::lock_guard<std::mutex> hold(errorLock_);
    const auto found = lastErrors_.find(::GetCurrentThreadId());
    return found == lastErrors_.end() ? std::string() : found->second;
}

std::string CExportState::TakeLastError()
{
    std::lock_guard<std::mutex> hold(errorLock_);
    const auto found = lastErrors_.find(::GetCurrentThreadId());
    if (found == lastErrors_.end())
        return std::string();
    std::string text = std::move(found->second);
    lastErrors_.erase(found);
    return text;
}

void CExportState::RegisterObject(std::uint64_t id, boost::any object)
{
    std::lock_guard<std::mutex> hold(registryLock_);
    if (!objects_.emplace(id, std::move(object)).second)
        throw exc::runtime_exc_t("Failed to register object: object has already been registered");
}

boost::any CExportState::GetObject(std::uint64_t id) const
{
    std::lock_guard<std::mutex> hold(registryLock_);
    const auto found = objects_.find(id);
    if (found == objects_.end())
        throw exc::runtime_exc_t("Failed to get object by its id: no such object");
    return found->second;
}

void CExportState::RemoveObject(std::uint64_t id)
{
    boost::any removed;
    {
        std::lock_guard<std::mutex> hold(registryLock_);
        const auto found = objects_.find(id);
        if (found == objects_.end())
            return;
        // The swap moves the object into the local, so erasing only destroys an empty any under
        // the lock.
        removed.swap(found->second);
        objects_.erase(found);
    }
    // Released here, outside the lock: ending a registry handler waits for
    // calls still in its detours, whose callbacks may call exports that look
    // handles up.
}

}  // namespace capi
