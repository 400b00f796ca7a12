#pragma once
// What the exported functions keep between calls: the last failure text of
// each calling thread, and the objects handed to the host as opaque handles.
// A handle's value is the object's address; the registry holds the object's
// one long-lived owner.

#include <windows.h>

#include <boost/any.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace capi {

class CExportState {
public:
    // Made on first use, destroyed when the library unloads.
    static CExportState& Instance();

    CExportState() = default;
    CExportState(const CExportState&) = delete;
    CExportState& operator=(const CExportState&) = delete;

    // The calling thread's text, replaced by each failure.
    void SetLastError(const std::string& text);
    // A copy of the calling thread's text; empty when it has none.
    std::string GetLastError() const;
    // The calling thread's text, which is gone from the state afterwards.
    std::string TakeLastError();

    // Throws when the id is registered already.
    void RegisterObject(std::uint64_t id, boost::any object);
    // A copy of the registered value; throws when the id is not registered.
    boost::any GetObject(std::uint64_t id) const;
    // The registered shared pointer of type T; a value of another type fails
    // with boost::bad_any_cast.
    template <typename T>
    std::shared_ptr<T> GetObject(std::uint64_t id) const
    {
        return boost::any_cast<std::shared_ptr<T>>(GetObject(id));
    }
    // An unknown id is no error. The object is released after the registry
    // lock, so its destruction may wait for calls that look objects up.
    void RemoveObject(std::uint64_t id);

private:
    mutable std::mutex registryLock_;
    std::unordered_map<std::uint64_t, boost::any> objects_;
    mutable std::mutex errorLock_;
    std::map<DWORD, std::string> lastErrors_;
};

// The id of a handle value given to or received from the host.
inline std::uint64_t HandleId(const void* handle)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace capi
