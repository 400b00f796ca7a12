/*
 * Exports that describe the library itself: its file path and file version as BSTRs, and a fixed
 * protocol number. Each writes its result only after its out pointer is checked.
 */
#include "converter/capi/guarded_call.h"
#include "converter/capi/host_memory.h"
#include "converter/capi/library_info.h"
#include "converter/exports/exports.h"

int CLibrary_GetPath(BSTR* pValue)
{
    return capi::GuardedCall("CLibrary_GetPath", [&] {
        capi::CheckPointer(pValue, "pValue");
        *pValue = capi::AllocateBstr(capi::GetLibraryPath());
    });
}

int CLibrary_GetProtocol(std::uint32_t* pValue)
{
    return capi::GuardedCall("CLibrary_GetProtocol", [&] {
        capi::CheckPointer(pValue, "pValue");
        *pValue = capi::kProtocolNumber;
    });
}

int CLibrary_GetVersion(BSTR* pValue)
{
    return capi::GuardedCall("CLibrary_GetVersion", [&] {
        capi::CheckPointer(pValue, "pValue");
        *pValue = capi::AllocateBstr(capi::GetFileVersionText(capi::GetLibraryPath()));
    });
}
