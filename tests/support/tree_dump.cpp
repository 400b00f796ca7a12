/*
 * Renders a registry subtree as text by recursion from DumpTree through DumpKey. Each key gives
 * one bracketed line with its path and its owner, group and DACL as SDDL, then one line per value,
 * then its subkeys. Value and subkey names are sorted, so two dumps of the same tree match
 * whatever order the registry enumerates in. A key that cannot be opened or whose security cannot
 * be read shows as text in the output instead of throwing.
 */
#include "support/tree_dump.h"

#include "framework/strings/conversion.h"

#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace test {
namespace {

// Each byte becomes a space and two lower-case hex digits, so {0x01, 0xab} gives " 01 ab"; the
// four-char buffer holds those three characters and the terminator.
std::string Hex(const std::vector<BYTE>& data)
{
    std::string text;
    char pair[4];
    for (const BYTE byte : data) {
        std::snprintf(pair, sizeof(pair), " %02x", byte);
        text += pair;
    }
    return text;
}

std::string SecurityText(HKEY key)
{
    const SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    ::RegGetKeySecurity(key, parts, nullptr, &size);
    std::vector<BYTE> descriptor(size);
    LONG status = ::RegGetKeySecurity(key, parts, descriptor.data(), &size);
    if (status != ERROR_SUCCESS)
        return "security unreadable: " + std::to_string(status);
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1, parts, &text,
                                                                nullptr))
        return "security not convertible: " + std::to_string(::GetLastError());
    const std::string result = strings::WideToUtf8(text);
    ::LocalFree(text);
    return result;
}

std::vector<std::wstring> ValueNames(HKEY key)
{
    std::vector<std::wstring> names;
    wchar_t name[16384];
    for (DWORD index = 0;; ++index) {
        // Reset on every pass because RegEnumValueW overwrites it with the name's length; building
        // each name from that length keeps the unnamed default value as an empty name.
        DWORD length = 16384;
        if (::RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::wstring> SubKeyNames(HKEY key)
{
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (DWORD index = 0; ::RegEnumKeyW(key, index, name, 256) == ERROR_SUCCESS; ++index)
        names.emplace_back(name);
    // Sorted after enumeration, as the value names are, so the output order does not depend on the
    // registry.
    std::sort(names.begin(), names.end());
    return names;
}

// A size query and then a read, with the vector trimmed to the size the read reports; a REG_DWORD
// value of 1 named N prints as "  "N" type 4: 01 00 00 00".
void DumpValue(HKEY key, const std::wstring& name, std::string& out)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    ::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
    out += "  \"" + strings::WideToUtf8(name) + "\" type " + std::to_string(type) + ":" + Hex(data) + "\n";
}

// path is opened relative to parent, while shown is the text printed: the start key prints as [],
// its child A as [A] and a grandchild B as [A\B]. The handle stays open while the children are
// dumped because each child is opened relative to it.
void DumpKey(HKEY parent, const std::wstring& path, const std::wstring& shown, std::string& out)
{
    HKEY key = nullptr;
    const LONG status = ::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key);
    const std::string name = "[" + strings::WideToUtf8(shown) + "] ";
    if (status != ERROR_SUCCESS) {
        out += name + "cannot open: " + std::to_string(status) + "\n";
        return;
    }
    out += name + SecurityText(key) + "\n";
    for (const std::wstring& value : ValueNames(key))
        DumpValue(key, value, out);
    for (const std::wstring& child : SubKeyNames(key))
        DumpKey(key, child, shown.empty() ? child : shown + L"\\" + child, out);
    ::RegCloseKey(key);
}

}  // namespace

std::string DumpTree(HKEY root, const std::wstring& subPath)
{
    std::string out;
    // The start key is shown with an empty name; an empty subPath dumps root itself.
    DumpKey(root, subPath, std::wstring(), out);
    return out;
}

}  // namespace test
