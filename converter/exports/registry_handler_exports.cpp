/*
 * Exports for registry handler handles, plus a query for a key's native path. A handle is its
 * object's address, registered in the export state, and each call looks it up first so that a
 * handle that is not live fails. The enable flag and the callback list belong to one shared
 * handler, not to the handle's object. Two handles therefore see the same flag and the same
 * callbacks.
 */
#include "converter/capi/export_state.h"
#include "converter/capi/guarded_call.h"
#include "converter/capi/host_memory.h"
#include "converter/exports/exports.h"
#include "converter/registry/native_key_path.h"
#include "converter/registry/registry_handler_object.h"
#include "framework/exc/exc_base.h"

using Windows::CWindowsRegistryHandler;

namespace {

// The handle object; fails for a value that is not a live handle.
std::shared_ptr<Windows::CWindowsRegistryHandlerObject> LookUp(void* handle)
{
    return capi::CExportState::Instance().GetObject<Windows::CWindowsRegistryHandlerObject>(capi::HandleId(handle));
}

}  // namespace

void* CWindowsRegistryHandler_Create()
{
    return capi::GuardedCall(
        "CWindowsRegistryHandler_Create", static_cast<void*>(nullptr), capi::last_error_t::store, []() -> void* {
            auto object = Windows::CreateRegistryHandlerObject();
            void* const handle = object.get();
            // The handle is registered before it is returned, so the host never holds an address
            // the state does not know.
            capi::CExportState::Instance().RegisterObject(capi::HandleId(handle), std::move(object));
            return handle;
        });
}

int CWindowsRegistryHandler_Enable(void* handle, BOOL enable)
{
    return capi::GuardedCall("CWindowsRegistryHandler_Enable", [&] {
        // Looked up only so that a dead handle fails and the object stays alive during the call;
        // the flag set is the shared handler's.
        const auto object = LookUp(handle);
        Windows::GetRegistryHandler()->Enable(enable != FALSE);
    });
}

int CWindowsRegistryHandler_IsEnabled(void* handle, BOOL* pValue)
{
    return capi::GuardedCall("CWindowsRegistryHandler_IsEnabled", [&] {
        capi::CheckPointer(pValue, "pValue");
        // The answer comes from the shared handler, not from this handle's object.
        const auto object = LookUp(handle);
        *pValue = Windows::GetRegistryHandler()->IsEnabled() ? TRUE : FALSE;
    });
}

int CWindowsRegistryHandler_RemoveCallback(void* handle, std::int32_t cookie, BOOL* pRemoved)
{
    return capi::GuardedCall("CWindowsRegistryHandler_RemoveCallback", [&] {
        // The handle is checked before the out pointer, so a dead handle fails even when pRemoved
        // is valid.
        const auto object = LookUp(handle);
        capi::CheckPointer(pRemoved, "pRemoved");
        *pRemoved = CWindowsRegistryHandler::RemoveCallback(cookie) ? TRUE : FALSE;
    });
}

int CWindowsRegistryHandler_SetCallback(void* handle, IWindowsRegistryCallback* pCallback, std::int32_t* pCookie)
{
    return capi::GuardedCall("CWindowsRegistryHandler_SetCallback", [&] {
        const auto object = LookUp(handle);
        // A null callback is refused by the list itself, which uses up a
        // cookie; a callback whose cookie cannot be handed out is not added.
        if (pCallback != nullptr)
            capi::CheckPointer(pCookie, "pCookie");
        // The cookie comes from the shared callback list, and RemoveCallback later takes the same
        // cookie to find the entry.
        const std::int32_t cookie = CWindowsRegistryHandler::AddCallback(pCallback);
        *pCookie = cookie;
    });
}

int CWindowsRegistry_QueryKeyName(HKEY handle, BSTR* pvalue)
{
    return capi::GuardedCall("CWindowsRegistry_QueryKeyName", [&] {
        capi::CheckPointer(handle, "handle");
        capi::CheckPointer(pvalue, "pvalue");
        *pvalue = capi::AllocateBstr(Windows::Registry::GetNativeKeyPath(handle));
    });
}
