/*
 * Exports that run a Hyper-V network adapter creation or staging in an offline image. Each one
 * checks its pointers and reopens the host's registry handles as keys of its own, with the access
 * the run needs. It then holds a process-wide lock for the run. GuardedCall turns any exception
 * into a failure return.
 */
#include "converter/capi/guarded_call.h"
#include "converter/exports/exports.h"
#include "converter/hyperv/creator.h"
#include "converter/hyperv/stager.h"
#include "framework/win/reg_key.h"

#include <mutex>

namespace {

// One stage or create run in the process at a time.
std::mutex g_converterLock;

Windows::Registry::key_t Reopen(HKEY key, REGSAM access)
{
    // Opening the empty subkey gives a fresh handle to the same key with the access asked for, so
    // the run does not use the host's handle itself.
    return win::win_reg_key_t::OpenKey(key, L"", 0, access);
}

std::wstring TextOrEmpty(const wchar_t* text)
{
    // A null name becomes an empty string, so adapterName and networkName may be null while every
    // other pointer is checked.
    return text ? std::wstring(text) : std::wstring();
}

}  // namespace

int CWindowsPlatformConverter_CreateHvNic(const GUID* pSessionId, const wchar_t* offlineDir, BOOL isExternalTransaction,
                                          HKEY hDriversRegKey, HKEY hSystemRegKey, const GUID* pVmbusId,
                                          const wchar_t* adapterName, const wchar_t* networkName,
                                          GUID* pNetCfgInstanceId)
{
    return capi::GuardedCall("CWindowsPlatformConverter_CreateHvNetworkAdapter", [&] {
        capi::CheckPointer(pSessionId, "pSessionId");
        capi::CheckPointer(offlineDir, "offlineDir");
        capi::CheckPointer(hDriversRegKey, "hDriversRegKey");
        capi::CheckPointer(hSystemRegKey, "hSystemRegKey");
        capi::CheckPointer(pVmbusId, "pVmbusId");
        capi::CheckPointer(pNetCfgInstanceId, "pNetCfgInstanceId");
        // The drivers key is only read; the system key gets full access because the run writes
        // through it.
        const Windows::Registry::key_t drivers = Reopen(hDriversRegKey, KEY_READ);
        const Windows::Registry::key_t system = Reopen(hSystemRegKey, KEY_ALL_ACCESS);
        // The lock is taken after the keys are reopened, so a bad handle fails without waiting for
        // a run in progress.
        std::lock_guard<std::mutex> guard(g_converterLock);
        // The constructor builds the run's context; Run finds or creates the adapter's pieces,
        // commits and returns the NetCfgInstanceId that is written to the host's GUID.
        Windows::HyperV::CHvNicCreator creator(*pSessionId, offlineDir, isExternalTransaction != FALSE, drivers, system,
                                               *pVmbusId, TextOrEmpty(adapterName), TextOrEmpty(networkName));
        *pNetCfgInstanceId = creator.Run();
    });
}

int CWindowsPlatformConverter_StageHvNic(const GUID* pSessionId, const wchar_t* offlineDir, BOOL isExternalTransaction,
                                         HKEY hDriversRegKey, BOOL* pResult)
{
    return capi::GuardedCall("CWindowsPlatformConverter_StageHvNetworkAdapter", [&] {
        capi::CheckPointer(offlineDir, "offlineDir");
        capi::CheckPointer(hDriversRegKey, "hDriversRegKey");
        capi::CheckPointer(pSessionId, "pSessionId");
        capi::CheckPointer(pResult, "pResult");
        const Windows::Registry::key_t drivers = Reopen(hDriversRegKey, KEY_ALL_ACCESS);
        std::lock_guard<std::mutex> guard(g_converterLock);
        Windows::HyperV::CHvNicStager stager(*pSessionId, offlineDir, isExternalTransaction != FALSE, drivers);
        // If Run throws, pResult is left unwritten; otherwise it reports Commit's answer.
        stager.Run();
        *pResult = stager.Commit() ? TRUE : FALSE;
    });
}
