#pragma once
// The library's exported functions, as a host calls them. Each returns 0 on
// success and 1 on failure (the two that return a pointer give null on
// failure); the failure's text is then the calling thread's last error, which
// CCommon_GetLastError hands out once.

#include "converter/common/library_logger.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdint>

struct IWindowsRegistryCallback;

extern "C" {

int CCommon_Destroy(void* handle);
// Task memory the host frees with CoTaskMemFree.
wchar_t* CCommon_GetLastError();

// The BSTRs are the host's to free with SysFreeString.
int CLibrary_GetPath(BSTR* pValue);
int CLibrary_GetProtocol(std::uint32_t* pValue);
int CLibrary_GetVersion(BSTR* pValue);

int CLog_Connect(ILibraryLogger* pLogger);
int CLog_GetLevel(std::int32_t* pLevel);
int CLog_Initialize(const wchar_t* path, const wchar_t* mutexName);
int CLog_SetLevel(std::int32_t level);

int CWindowsPlatformConverter_CreateHvNic(const GUID* pSessionId, const wchar_t* offlineDir, BOOL isExternalTransaction,
                                          HKEY hDriversRegKey, HKEY hSystemRegKey, const GUID* pVmbusId,
                                          const wchar_t* adapterName, const wchar_t* networkName,
                                          GUID* pNetCfgInstanceId);
int CWindowsPlatformConverter_StageHvNic(const GUID* pSessionId, const wchar_t* offlineDir, BOOL isExternalTransaction,
                                         HKEY hDriversRegKey, BOOL* pResult);

void* CWindowsRegistryHandler_Create();
int CWindowsRegistryHandler_Enable(void* handle, BOOL enable);
int CWindowsRegistryHandler_IsEnabled(void* handle, BOOL* pValue);
int CWindowsRegistryHandler_RemoveCallback(void* handle, std::int32_t cookie, BOOL* pRemoved);
int CWindowsRegistryHandler_SetCallback(void* handle, IWindowsRegistryCallback* pCallback, std::int32_t* pCookie);
int CWindowsRegistry_QueryKeyName(HKEY handle, BSTR* pvalue);

}  // extern "C"
