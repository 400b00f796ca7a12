#pragma once
// The kernel's names of registry keys (\REGISTRY\MACHINE\SYSTEM\...), for
// handles predefined or not. Safe to call from inside intercepted registry
// functions: it calls none of them.

#include <windows.h>

#include <string>

namespace Windows {
namespace Registry {

// Predefined keys by their fixed or cached names; HKEY_PERFORMANCE_DATA and
// the other pseudo keys throw exc::runtime_exc_t "Not implemented.".
std::wstring GetNativeKeyPath(HKEY key);

// The name as NtQueryKey reports it (letter case as the kernel keeps it);
// a failure throws exc::CNtStatusExc "Failed to get registry key path.".
std::wstring GetKeyPath(HKEY key);

// Computed once per process on first success.
std::wstring GetCurrentUserKeyPath();
std::wstring GetCurrentConfigKeyPath();

}  // namespace Registry
}  // namespace Windows
