#pragma once
// The one door for registry changes of the framework and the converter.
//
// Each function behaves as the Win32 call of the same name. Keys bound to an
// emulated transaction (ktm.h) get their before-images journaled first: a key
// that does not exist yet, a value's old type and bytes or its absence, a key's
// old security. Keys opened or created below a bound key are bound to the same
// transaction, and closing a key unbinds it. Everything else passes straight
// through, so with real transactions or none the gate changes nothing.
//
// A change that cannot be journaled is not made: its status is the journal's.
// Once the transaction is committed or rolled back, changes through its keys
// fail with ERROR_TRANSACTION_NOT_ACTIVE (ktm.h), as they would in a real one.

#include <windows.h>

namespace platform {
namespace reg {

LSTATUS OpenKeyEx(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS OpenKeyExA(HKEY parent, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS CreateKeyEx(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security,
                    HKEY* result, DWORD* disposition);
LSTATUS SetValueEx(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size);
LSTATUS DeleteValue(HKEY key, const wchar_t* name);
// Deleting a key that existed before the transaction cannot be journaled: it
// fails with ERROR_NOT_SUPPORTED below a bound key. Keys the transaction
// created may be deleted.
LSTATUS DeleteKeyEx(HKEY parent, const wchar_t* subKey, REGSAM view);
LSTATUS SetKeySecurity(HKEY key, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor);
LSTATUS CloseKey(HKEY key);

}  // namespace reg
}  // namespace platform
