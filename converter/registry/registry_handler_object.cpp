/*
 * Keeps one registry handler shared by every live handle object, with a count of those objects
 * guarded by one mutex. CreateRegistryHandlerObject builds the handler when the count is zero and
 * returns a handle whose deleter, ReleaseHandle, lowers the count and resets the handler when it
 * reaches zero. GetRegistryHandler returns the current handler or throws.
 */
#include "converter/registry/registry_handler_object.h"

#include "framework/exc/exc_base.h"

#include <cstdint>
#include <mutex>

namespace Windows {

namespace {

struct handler_instance_t {
    std::mutex lock;
    std::int32_t handles = 0;
    std::shared_ptr<CWindowsRegistryHandler> handler;
};

// Never destroyed: handles still registered at unload are released while the
// library's objects go, in an order the library does not control.
handler_instance_t& Instance()
{
    static handler_instance_t* const instance = new handler_instance_t;
    return *instance;
}

void ReleaseHandle(CWindowsRegistryHandlerObject* object) noexcept
{
    handler_instance_t& instance = Instance();
    {
        const std::lock_guard<std::mutex> hold(instance.lock);
        // The reset runs under the lock, so a concurrent create either sees the old handler before
        // this decrement or builds a fresh one after it.
        if (--instance.handles == 0)
            instance.handler.reset();
    }
    delete object;
}

}  // namespace

std::shared_ptr<CWindowsRegistryHandlerObject> CreateRegistryHandlerObject()
{
    auto object = std::make_unique<CWindowsRegistryHandlerObject>();
    handler_instance_t& instance = Instance();
    {
        const std::lock_guard<std::mutex> hold(instance.lock);
        // If make_shared throws, the count stays unchanged and the unique_ptr frees the object.
        if (instance.handles == 0)
            instance.handler = std::make_shared<CWindowsRegistryHandler>();
        ++instance.handles;
    }
    // Ownership passes to the shared_ptr only after the count was raised, so each ReleaseHandle
    // decrement matches one increment.
    return std::shared_ptr<CWindowsRegistryHandlerObject>(object.release(), &ReleaseHandle);
}

std::shared_ptr<CWindowsRegistryHandler> GetRegistryHandler()
{
    handler_instance_t& instance = Instance();
    const std::lock_guard<std::mutex> hold(instance.lock);
    if (!instance.handler)
        throw exc::runtime_exc_t("Failed to get object by its id: no such object");
    return instance.handler;
}

}  // namespace Windows
