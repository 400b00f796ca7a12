#include "converter/capi/export_state.h"
#include "converter/capi/guarded_call.h"
#include "converter/exports.h"
#include "converter/registry_handler_object.h"
#include "framework/exc/exc_base.h"

namespace {

// The handle object; fails for a value that is not a live handle.
std::shared_ptr<Windows::CWindowsRegistryHandlerObject> LookUp(void* handle)
{
    return capi::CExportState::Instance().GetObject<Windows::CWindowsRegistryHandlerObject>(capi::HandleId(handle));
}

}  // namespace

void* CWindowsRegistryHandler_Create()
{
    return capi::GuardedCall("CWindowsRegistryHandler_Create", static_cast<void*>(nullptr), capi::last_error_t::store,
                             []() -> void* { throw exc::runtime_exc_t(capi::kNotImplemented); });
}

int CWindowsRegistryHandler_Enable(void* handle, BOOL)
{
    return capi::GuardedCall("CWindowsRegistryHandler_Enable", [&] {
        const auto object = LookUp(handle);
        throw exc::runtime_exc_t(capi::kNotImplemented);
    });
}

int CWindowsRegistryHandler_IsEnabled(void* handle, BOOL* pValue)
{
    return capi::GuardedCall("CWindowsRegistryHandler_IsEnabled", [&] {
        capi::CheckPointer(pValue, "pValue");
        const auto object = LookUp(handle);
        throw exc::runtime_exc_t(capi::kNotImplemented);
    });
}

int CWindowsRegistryHandler_RemoveCallback(void* handle, std::int32_t, BOOL* pRemoved)
{
    return capi::GuardedCall("CWindowsRegistryHandler_RemoveCallback", [&] {
        const auto object = LookUp(handle);
        capi::CheckPointer(pRemoved, "pRemoved");
        throw exc::runtime_exc_t(capi::kNotImplemented);
    });
}

int CWindowsRegistryHandler_SetCallback(void* handle, IWindowsRegistryCallback* pCallback, std::int32_t* pCookie)
{
    return capi::GuardedCall("CWindowsRegistryHandler_SetCallback", [&] {
        const auto object = LookUp(handle);
        capi::CheckPointer(pCallback, "pCallback");
        capi::CheckPointer(pCookie, "pCookie");
        throw exc::runtime_exc_t(capi::kNotImplemented);
    });
}

int CWindowsRegistry_QueryKeyName(HKEY handle, BSTR* pvalue)
{
    return capi::GuardedCall("CWindowsRegistry_QueryKeyName", [&] {
        capi::CheckPointer(handle, "handle");
        capi::CheckPointer(pvalue, "pvalue");
        throw exc::runtime_exc_t(capi::kNotImplemented);
    });
}
