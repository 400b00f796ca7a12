/*
 * Exports that end a handle's life and hand out the calling thread's last error. Each runs inside
 * GuardedCall, which turns a failure into a return value and stored error text.
 */
#include "converter/capi/export_state.h"
#include "converter/capi/guarded_call.h"
#include "converter/capi/host_memory.h"
#include "converter/capi/utf_conversion.h"
#include "converter/exports/exports.h"

using capi::CExportState;

int CCommon_Destroy(void* handle)
{
    // The handle is only a key into the export state, and removing that entry is the whole of the
    // destroy.
    return capi::GuardedCall("CCommon_Destroy", [&] { CExportState::Instance().RemoveObject(capi::HandleId(handle)); });
}

wchar_t* CCommon_GetLastError()
{
    // Its own failure must not replace the text it was asked for.
    return capi::GuardedCall("CCommon_GetLastError", static_cast<wchar_t*>(nullptr), capi::last_error_t::keep, [] {
        const std::string text = CExportState::Instance().TakeLastError();
        // The error is stored as UTF-8 and converted to UTF-16 in task memory, which the host
        // frees.
        return capi::ToCoTaskMemString(capi::Utf8ToUtf16(text));
    });
}
