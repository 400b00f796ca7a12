/*
 * Binds the nine exports of a network setup library loaded from a given path. The methods wrapping
 * them throw exc::com_exc_t on a negative HRESULT. Initialize must come first: it stores the
 * subsystem handle that every other call passes, and a second Initialize throws. Arrays the
 * library hands out go into CNetSetupObjectArray or CNetSetupPropertyArray together with the
 * matching free export. The destructor closes an open subsystem, and the module unloads afterward
 * as module_ is destroyed.
 */
#include "converter/netsetup/netsetup_dll.h"

#include "converter/common/com_exc.h"
#include "converter/common/library_log.h"
#include "converter/common/module_loader.h"
#include "framework/exc/exc_base.h"

#include <cstring>

namespace Windows {
namespace NetSetup {
namespace {

template <typename F>
F Bind(const win::win_module_t& module, const char* name)
{
    // The cast goes through void* to turn the found address into the function pointer type F.
    return reinterpret_cast<F>(reinterpret_cast<void*>(win::GetModuleProc(module, name)));
}

void TraceCall(const char* function)
{
    // This writes a detail line such as "[NetSetupApi] !NetSetupCommit()", only while the library
    // log level is 1 or more.
    CLibraryLog::Instance().Detail(std::string("[NetSetupApi] !") + function + "()");
}

void Check(HRESULT result, const char* text)
{
    // A negative HRESULT is a failure, the same test as FAILED.
    if (result < 0)
        throw exc::com_exc_t(result, text);
}

// The library takes the all-zero instance as "no instance".
const GUID* InstanceArgument(const GUID& instance)
{
    static const GUID zero{};
    // All 16 bytes are compared, so only a GUID that is zero throughout becomes a null pointer.
    return std::memcmp(&instance, &zero, sizeof(GUID)) == 0 ? nullptr : &instance;
}

}  // namespace

CNetSetupDll::CNetSetupDll(const std::wstring& path) : module_(win::LoadModule(path))
{
    initialize_ = Bind<initialize_t>(module_, "NetSetupInitialize");
    getObjectPropertyKeys_ = Bind<get_keys_t>(module_, "NetSetupGetObjectPropertyKeys");
    getObjects_ = Bind<get_objects_t>(module_, "NetSetupGetObjects");
    freeObjects_ = Bind<free_function_t>(module_, "NetSetupFreeObjects");
    getObjectProperties_ = Bind<get_properties_t>(module_, "NetSetupGetObjectProperties");
    freeObjectProperties_ = Bind<free_function_t>(module_, "NetSetupFreeObjectProperties");
    createObject_ = Bind<create_t>(module_, "NetSetupCreateObject");
    commit_ = Bind<handle_call_t>(module_, "NetSetupCommit");
    close_ = Bind<handle_call_t>(module_, "NetSetupClose");
}

CNetSetupDll::~CNetSetupDll()
{
    // Without an open subsystem there is nothing to close.
    if (!subsystem_)
        return;
    // The destructor must not throw, so failures from tracing, closing or logging end up in the
    // log.
    try {
        TraceCall("NetSetupClose");
        const HRESULT result = close_(subsystem_);
        // After a failed close the handle is left as is and the destructor returns; the object is
        // going away regardless.
        if (result < 0) {
            CLibraryLog::Instance().Error(exc::com_exc_t(result, "Failed to close NetSetupApi subsystem."));
            return;
        }
        subsystem_ = nullptr;
    } catch (const std::exception& e) {
        CLibraryLog::Instance().Error(e);
    }
}

void CNetSetupDll::Initialize(const _NETSETUP_INITIALIZE& block)
{
    TraceCall("NetSetupInitialize");
    if (subsystem_)
        throw exc::runtime_exc_t("NetSetupApi subsystem is already initialized.");
    Check(initialize_(&block, &subsystem_), "Failed to initialize NetSetupApi subsystem.");
}

std::shared_ptr<Common::CArray<_NETSETUPPROPKEY>> CNetSetupDll::GetObjectPropertyKeys(std::uint32_t type,
                                                                                      const GUID& instance)
{
    std::uint32_t count = 0;
    // The first call passes no buffer and a size of 0 to learn the count. If it reports 3, for
    // example, an array of 3 is made and filled by the second call.
    Check(getObjectPropertyKeys_(subsystem_, type, InstanceArgument(instance), nullptr, 0, nullptr, &count),
          "Failed to request NetSetupApi object property keys.");
    auto keys = std::make_shared<Common::CArray<_NETSETUPPROPKEY>>(count);
    // An empty array passes nullptr rather than the data pointer of an empty container.
    Check(getObjectPropertyKeys_(subsystem_, type, InstanceArgument(instance), keys->empty() ? nullptr : keys->data(),
                                 static_cast<std::uint32_t>(keys->size()), &count, &count),
          "Failed to get NetSetupApi object property keys.");
    return keys;
}

std::shared_ptr<CNetSetupObjectArray> CNetSetupDll::GetObjects(std::uint32_t type, std::uint32_t filterCount,
                                                               const _NETSETUP_OBJECT_FILTER* filters)
{
    std::uint32_t count = 0;
    _NETSETUP_OBJECT* objects = nullptr;
    Check(getObjects_(subsystem_, type, nullptr, 0, 0, nullptr, filterCount, filters, &count, &objects),
          "Failed to get NetSetupApi objects.");
    // The library allocates the objects. The array receives the pointer and count together with
    // the NetSetupFreeObjects export.
    return std::make_shared<CNetSetupObjectArray>(objects, count, freeObjects_);
}

std::shared_ptr<CNetSetupPropertyArray> CNetSetupDll::GetObjectProperties(std::uint32_t type, const GUID& instance,
                                                                          std::uint32_t requestCount,
                                                                          const _NETSETUP_PROPERTY_REQUEST* requests)
{
    std::uint32_t count = 0;
    _NETSETUP_PROPERTY* properties = nullptr;
    Check(getObjectProperties_(subsystem_, type, InstanceArgument(instance), 0, requestCount, requests, &count,
                               &properties),
          "Failed to get NetSetupApi object properties.");
    // The properties pass to the array with the NetSetupFreeObjectProperties export, in the same
    // way as objects.
    return std::make_shared<CNetSetupPropertyArray>(properties, count, freeObjectProperties_);
}

GUID CNetSetupDll::CreateObject(std::uint32_t type, const std::vector<_NETSETUP_PROPERTY>& properties)
{
    // The GUID starts zeroed. A failed create throws before it is returned, so callers only ever
    // see a GUID the library filled in.
    GUID instance{};
    Check(createObject_(subsystem_, type, static_cast<std::uint32_t>(properties.size()),
                        properties.empty() ? nullptr : properties.data(), &instance),
          "Failed to create NetSetupApi object.");
    return instance;
}

void CNetSetupDll::Commit()
{
    TraceCall("NetSetupCommit");
    // Commit uses the handle from Initialize. Before Initialize, subsystem_ is still null.
    Check(commit_(subsystem_), "Failed to commit NetSetupApi subsystem.");
}

}  // namespace NetSetup
}  // namespace Windows
