#pragma once
// The fixed GUIDs, path texts and patterns of the network model. All are
// constant-initialised, so they are ready before any static constructor runs.

#include <windows.h>

namespace registry {

// A version-4 GUID without braces; matched case-insensitively.
inline constexpr wchar_t kVersion4GuidPattern[] =
    L"[a-f0-9]{8}-[a-f0-9]{4}-4[a-f0-9]{3}-[89aAbB][a-f0-9]{3}-[a-f0-9]{12}";
// A name of decimal digits only, such as the class entries 0000, 0001, ...
inline constexpr wchar_t kDigitsFilterPattern[] = L"^[0-9]+$";

// {4D36E972-E325-11CE-BFC1-08002BE10318}: the network adapter device class.
inline constexpr GUID kNetworkAdapterClassGuid = {
    0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// {AD498944-762F-11D0-8DCB-00C04FC3358C}: the network device interface class.
inline constexpr GUID kNetworkInterfaceClassGuid = {
    0xad498944, 0x762f, 0x11d0, {0x8d, 0xcb, 0x00, 0xc0, 0x4f, 0xc3, 0x35, 0x8c}};
// {EB004A00-9B1A-11D4-9123-0050047759BC}: the network stack's store of the
// IPv4 and IPv6 modules, where Nano systems keep their interfaces.
inline constexpr GUID kNsiModuleGuid = {0xeb004a00, 0x9b1a, 0x11d4, {0x91, 0x23, 0x00, 0x50, 0x04, 0x77, 0x59, 0xbc}};
// {f713decb-b9d9-4A8A-9B38-6EE404831D34}: the kind of CRegistryRegexFilter.
inline constexpr GUID kRegexFilterType = {0xf713decb, 0xb9d9, 0x4a8a, {0x9b, 0x38, 0x6e, 0xe4, 0x04, 0x83, 0x1d, 0x34}};

inline constexpr wchar_t kNsiIpv4Path[] = L"Control\\Nsi\\{eb004a00-9b1a-11d4-9123-0050047759bc}\\10";
inline constexpr wchar_t kNsiIpv6Path[] = L"Control\\Nsi\\{eb004a00-9b1a-11d4-9123-0050047759bc}\\16";

inline constexpr wchar_t kPathSeparator[] = L"\\";
inline constexpr wchar_t kPathDelimiters[] = L"\\/";

// The class name of a Nano adapter.
inline constexpr wchar_t kNanoClassText[] = L"net";

}  // namespace registry
