/*
 * Declares the contract between this library and its host: numeric ids for the intercepted
 * registry functions, and an abstract callback interface made of seven Before/After method pairs.
 * Each After method takes its Before method's arguments followed by a LONG result.
 */
#pragma once
// The host's registry callback object: a COM-style interface (IUnknown first)
// that hears about every intercepted registry call before and after it runs.
// Each method gets the function's id, the call's key and the key's native
// path; names arrive as BSTRs (null stays null). Everything passed is valid
// only during the call. A negative HRESULT is a failure.

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

#include <cstdint>

// Ids of the intercepted functions, first argument of every callback method.
enum WindowsRegistryFunction : std::int32_t {
    // The values are explicit. From 0 through 25, each ANSI function has an even id and its wide
    // twin the next odd one, and adding a name does not renumber the others.
    RegCreateKeyA_Id = 0,
    RegCreateKeyW_Id = 1,
    RegCreateKeyExA_Id = 2,
    RegCreateKeyExW_Id = 3,
    RegCreateKeyTransactedA_Id = 4,
    RegCreateKeyTransactedW_Id = 5,
    RegDeleteKeyA_Id = 6,
    RegDeleteKeyW_Id = 7,
    RegDeleteKeyExA_Id = 8,
    RegDeleteKeyExW_Id = 9,
    RegDeleteKeyTransactedA_Id = 10,
    RegDeleteKeyTransactedW_Id = 11,
    RegDeleteTreeA_Id = 12,
    RegDeleteTreeW_Id = 13,
    RegDeleteValueA_Id = 14,
    RegDeleteValueW_Id = 15,
    RegDeleteKeyValueA_Id = 16,
    RegDeleteKeyValueW_Id = 17,
    RegFlushKey_Id = 18,
    RegRenameKey_Id = 19,
    RegSetValueA_Id = 20,
    RegSetValueW_Id = 21,
    RegSetValueExA_Id = 22,
    RegSetValueExW_Id = 23,
    RegSetKeyValueA_Id = 24,
    RegSetKeyValueW_Id = 25,
    // SetSecurityInfo on a key reports this id too.
    RegSetKeySecurity_Id = 26,
};

// The host calls these methods through a vtable laid out as IUnknown's three methods and then
// these fourteen in declaration order. Reordering, inserting or removing a method shifts every
// later slot and breaks binary compatibility with any implementation built against this layout.
struct IWindowsRegistryCallback : public IUnknown {
    // STDMETHODCALLTYPE fixes the calling convention, and an implementation must declare the same
    // one.
    virtual HRESULT STDMETHODCALLTYPE OnBeforeCreateKey(WindowsRegistryFunction id, HKEY key, BSTR keyPath, BSTR subKey,
                                                        PSECURITY_DESCRIPTOR security) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterCreateKey(WindowsRegistryFunction id, HKEY key, BSTR keyPath, BSTR subKey,
                                                       PSECURITY_DESCRIPTOR security, LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeDeleteKey(WindowsRegistryFunction id, HKEY key, BSTR keyPath, BSTR subKey,
                                                        DWORD tree) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterDeleteKey(WindowsRegistryFunction id, HKEY key, BSTR keyPath, BSTR subKey,
                                                       DWORD tree, LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeDeleteValue(WindowsRegistryFunction id, HKEY key, BSTR keyPath,
                                                          BSTR subKey, BSTR valueName) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterDeleteValue(WindowsRegistryFunction id, HKEY key, BSTR keyPath,
                                                         BSTR subKey, BSTR valueName, LONG result) = 0;
    // The flush pair names no subkey: it takes only the key and its path.
    virtual HRESULT STDMETHODCALLTYPE OnBeforeFlushKey(WindowsRegistryFunction id, HKEY key, BSTR keyPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterFlushKey(WindowsRegistryFunction id, HKEY key, BSTR keyPath,
                                                      LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeRenameKey(WindowsRegistryFunction id, HKEY key, BSTR keyPath, BSTR subKey,
                                                        BSTR newName) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterRenameKey(WindowsRegistryFunction id, HKEY key, BSTR keyPath, BSTR subKey,
                                                       BSTR newName, LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeSetValue(WindowsRegistryFunction id, HKEY key, BSTR keyPath, BSTR subKey,
                                                       BSTR valueName, DWORD type, const void* data, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterSetValue(WindowsRegistryFunction id, HKEY key, BSTR keyPath, BSTR subKey,
                                                      BSTR valueName, DWORD type, const void* data, DWORD size,
                                                      LONG result) = 0;
    // The security pair takes no subKey; the descriptor goes with key itself.
    virtual HRESULT STDMETHODCALLTYPE OnBeforeSetKeySecurity(WindowsRegistryFunction id, HKEY key, BSTR keyPath,
                                                             PSECURITY_DESCRIPTOR security) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterSetKeySecurity(WindowsRegistryFunction id, HKEY key, BSTR keyPath,
                                                            PSECURITY_DESCRIPTOR security, LONG result) = 0;
};
