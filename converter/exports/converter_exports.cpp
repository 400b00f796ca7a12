#include "converter/capi/guarded_call.h"
#include "converter/exports.h"
#include "framework/exc/exc_base.h"

int CWindowsPlatformConverter_CreateHvNic(const GUID* pSessionId, const wchar_t* offlineDir, BOOL,
                                          HKEY hDriversRegKey, HKEY hSystemRegKey, const GUID* pVmbusId,
                                          const wchar_t*, const wchar_t*, GUID* pNetCfgInstanceId)
{
    return capi::GuardedCall("CWindowsPlatformConverter_CreateHvNetworkAdapter", [&] {
        capi::CheckPointer(pSessionId, "pSessionId");
        capi::CheckPointer(offlineDir, "offlineDir");
        capi::CheckPointer(hDriversRegKey, "hDriversRegKey");
        capi::CheckPointer(hSystemRegKey, "hSystemRegKey");
        capi::CheckPointer(pVmbusId, "pVmbusId");
        capi::CheckPointer(pNetCfgInstanceId, "pNetCfgInstanceId");
        throw exc::runtime_exc_t(capi::kNotImplemented);
    });
}

int CWindowsPlatformConverter_StageHvNic(const GUID* pSessionId, const wchar_t* offlineDir, BOOL,
                                         HKEY hDriversRegKey, BOOL* pResult)
{
    return capi::GuardedCall("CWindowsPlatformConverter_StageHvNetworkAdapter", [&] {
        capi::CheckPointer(offlineDir, "offlineDir");
        capi::CheckPointer(hDriversRegKey, "hDriversRegKey");
        capi::CheckPointer(pSessionId, "pSessionId");
        capi::CheckPointer(pResult, "pResult");
        throw exc::runtime_exc_t(capi::kNotImplemented);
    });
}
