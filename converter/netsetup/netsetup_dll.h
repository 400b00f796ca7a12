#pragma once
// The image's own network setup library, loaded from the image's system
// folder: its nine exports bound by name, the handle of the opened
// subsystem, and every call checked and turned into an exception.

#include "converter/common/array.h"
#include "converter/netsetup/netsetup_property.h"
#include "framework/win/module.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Windows {
namespace NetSetup {

class CNetSetupDll {
public:
    // Loads the library and binds its exports; the subsystem is not open yet.
    explicit CNetSetupDll(const std::wstring& path);
    // Closes an open subsystem (a failure is logged), then unloads the library.
    ~CNetSetupDll();
    CNetSetupDll(const CNetSetupDll&) = delete;
    CNetSetupDll& operator=(const CNetSetupDll&) = delete;

    void Initialize(const _NETSETUP_INITIALIZE& block);
    std::shared_ptr<Common::CArray<_NETSETUPPROPKEY>> GetObjectPropertyKeys(std::uint32_t type, const GUID& instance);
    std::shared_ptr<CNetSetupObjectArray> GetObjects(std::uint32_t type, std::uint32_t filterCount,
                                                     const _NETSETUP_OBJECT_FILTER* filters);
    std::shared_ptr<CNetSetupPropertyArray> GetObjectProperties(std::uint32_t type, const GUID& instance,
                                                                std::uint32_t requestCount,
                                                                const _NETSETUP_PROPERTY_REQUEST* requests);
    GUID CreateObject(std::uint32_t type, const std::vector<_NETSETUP_PROPERTY>& properties);
    void Commit();

private:
    using initialize_t = HRESULT(WINAPI*)(const _NETSETUP_INITIALIZE*, void**);
    using get_keys_t = HRESULT(WINAPI*)(void*, std::uint32_t, const GUID*, _NETSETUPPROPKEY*, std::uint32_t,
                                        std::uint32_t*, std::uint32_t*);
    using get_objects_t = HRESULT(WINAPI*)(void*, std::uint32_t, void*, std::uintptr_t, std::uint32_t, void*,
                                           std::uint32_t, const _NETSETUP_OBJECT_FILTER*, std::uint32_t*,
                                           _NETSETUP_OBJECT**);
    using get_properties_t = HRESULT(WINAPI*)(void*, std::uint32_t, const GUID*, std::uintptr_t, std::uint32_t,
                                              const _NETSETUP_PROPERTY_REQUEST*, std::uint32_t*, _NETSETUP_PROPERTY**);
    using create_t = HRESULT(WINAPI*)(void*, std::uint32_t, std::uint32_t, const _NETSETUP_PROPERTY*, GUID*);
    using handle_call_t = HRESULT(WINAPI*)(void*);

    win::win_module_t module_;
    initialize_t initialize_ = nullptr;
    get_keys_t getObjectPropertyKeys_ = nullptr;
    get_objects_t getObjects_ = nullptr;
    free_function_t freeObjects_ = nullptr;
    get_properties_t getObjectProperties_ = nullptr;
    free_function_t freeObjectProperties_ = nullptr;
    create_t createObject_ = nullptr;
    handle_call_t commit_ = nullptr;
    handle_call_t close_ = nullptr;
    void* subsystem_ = nullptr;
};

}  // namespace NetSetup
}  // namespace Windows
