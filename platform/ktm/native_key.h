#pragma once
// Key names and deletion through ntdll, bound at run time.

#include <windows.h>

#include <string>

namespace platform {
namespace ktm {
namespace detail {

// The kernel's name of an open key; 0 or a Win32 status.
LSTATUS NativeKeyName(HKEY key, std::wstring& name);

// Deletes the key that the handle refers to, which needs DELETE access on the
// handle only: a key whose security no longer lets its creator open it can
// still go. 0, or a Win32 status (a key with subkeys cannot be deleted).
LSTATUS DeleteKeyByHandle(HKEY key);

// HKEY_LOCAL_MACHINE and its kin: never bound, never duplicated.
bool IsPredefined(HKEY key);

// A name for comparisons that ignore letter case.
std::wstring FoldCase(std::wstring text);

// True when `path` is `root` or lies below it; both folded.
bool IsSameOrBelow(const std::wstring& path, const std::wstring& root);

}  // namespace detail
}  // namespace ktm
}  // namespace platform
