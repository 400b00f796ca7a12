/*
 * Builds and inspects a throwaway registry key for tests using only the Win32 registry calls. Each
 * member works through the one handle, key_, that a constructor opens. Each subPath is relative to
 * that key, and an empty one means the key itself. Failures to create, open, write or delete a
 * tree become std::runtime_error carrying the Win32 status, while removing one value or one child
 * ignores its status. The destructor closes key_ and, unless the object was built with keep_key_t,
 * deletes the whole tree by its path from the root.
 */
#include "support/scratch_key.h"

#include "framework/strings/uuid_text.h"

#include <rpc.h>
#include <sddl.h>

#include <stdexcept>
#include <string>

namespace test {
namespace {

// Turns any status but ERROR_SUCCESS into an exception whose text is the caller's description and
// the decimal status, e.g. "cannot open the scratch key: 2" for a missing subkey.
void Check(LONG status, const char* what)
{
    if (status != ERROR_SUCCESS)
        throw std::runtime_error(std::string(what) + ": " + std::to_string(status));
}

// An empty subPath is passed on as a null pointer, which these calls take as the key itself.
const wchar_t* SubKeyOrNull(const std::wstring& subPath)
{
    return subPath.empty() ? nullptr : subPath.c_str();
}

}  // namespace

// Copies the UTF-16 code units as raw memory, two bytes each on Windows, and adds no terminator,
// so L"ab" gives 4 bytes.
bytes_t WideBytes(const std::wstring& text)
{
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    return bytes_t(data, data + text.size() * sizeof(wchar_t));
}

std::wstring NewGuidText()
{
    UUID id;
    // Any status other than RPC_S_OK throws, the local-only warning status included.
    if (::UuidCreate(&id) != RPC_S_OK)
        throw std::runtime_error("UuidCreate failed");
    return strings::UuidToWString(id);
}

// A fresh GUID per object keeps keys of separate tests apart; RegCreateKeyExW also creates any
// missing parent keys along the path.
scratch_key_t::scratch_key_t(HKEY root) : root_(root), path_(L"Software\\ZorvoTest\\" + NewGuidText())
{
    Check(::RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
          "cannot create the scratch key");
}

// Same creation, but keep_ makes the destructor only close the handle; a key that already exists
// is opened with its contents as they are.
scratch_key_t::scratch_key_t(HKEY root, const std::wstring& path, keep_key_t) : root_(root), path_(path), keep_(true)
{
    Check(::RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
          "cannot create the key");
}

// The handle is closed first and the tree is then deleted by root and path; neither result is
// checked, so nothing escapes the destructor.
scratch_key_t::~scratch_key_t()
{
    ::RegCloseKey(key_);
    if (!keep_)
        ::RegDeleteTreeW(root_, path_.c_str());
}

// An empty subPath opens key_ itself again, giving an independent handle that the caller must
// close with RegCloseKey.
HKEY scratch_key_t::Open(REGSAM access, const std::wstring& subPath) const
{
    HKEY key = nullptr;
    Check(::RegOpenKeyExW(key_, subPath.c_str(), 0, access, &key), "cannot open the scratch key");
    return key;
}

// The bytes are stored exactly as given, so the caller decides any terminator; the size is
// narrowed to DWORD as the call takes it.
void scratch_key_t::Put(const std::wstring& name, DWORD type, const bytes_t& data, const std::wstring& subPath)
{
    Check(::RegSetKeyValueW(key_, SubKeyOrNull(subPath), name.c_str(), type, data.data(),
                            static_cast<DWORD>(data.size())),
          "cannot write a scratch value");
}

void scratch_key_t::PutText(const std::wstring& name, DWORD type, const std::wstring& text, const std::wstring& subPath)
{
    // One L'\0' is appended before the conversion, so L"ab" is stored as 6 bytes, and a text
    // already ending in NUL gets a second one.
    Put(name, type, WideBytes(text + L'\0'), subPath);
}

void scratch_key_t::DeleteValue(const std::wstring& name, const std::wstring& subPath)
{
    ::RegDeleteKeyValueW(key_, SubKeyOrNull(subPath), name.c_str());
}

// Only the creation matters here, so the new handle is closed at once.
void scratch_key_t::CreateChild(const std::wstring& subPath)
{
    HKEY child = nullptr;
    Check(::RegCreateKeyExW(key_, subPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
          "cannot create a scratch subkey");
    ::RegCloseKey(child);
}

void scratch_key_t::CreateUnreadableChild(const std::wstring& subPath)
{
    CreateChild(subPath);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The descriptor is built from SDDL text and later replaces the subkey's DACL; a failed
    // conversion throws before any handle is opened.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x10000;;;WD)", SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        throw std::runtime_error("cannot build the security descriptor");
    HKEY child = Open(WRITE_DAC, subPath);
    // The status is kept so that the handle and the LocalFree of the descriptor both happen before
    // Check can throw.
    const LONG status = ::RegSetKeySecurity(child, DACL_SECURITY_INFORMATION, descriptor);
    ::RegCloseKey(child);
    ::LocalFree(descriptor);
    Check(status, "cannot protect a scratch subkey");
}

// RegDeleteKeyExW does not remove a key that has subkeys; with its status ignored, a missing or
// non-empty key is left as it is and nothing is raised.
void scratch_key_t::DeleteChild(const std::wstring& subPath)
{
    ::RegDeleteKeyExW(key_, subPath.c_str(), 0, 0);
}

void scratch_key_t::DeleteTree(const std::wstring& subPath)
{
    // An empty path would empty the scratch key itself.
    if (subPath.empty())
        throw std::invalid_argument("DeleteTree needs a subkey path");
    // Unlike DeleteChild, a missing subkey throws here because the status goes through Check.
    Check(::RegDeleteTreeW(key_, subPath.c_str()), "cannot delete a scratch subtree");
}

// Any open failure counts as absent, so a subkey that exists but denies KEY_READ also reports
// false.
bool scratch_key_t::HasChild(const std::wstring& subPath) const
{
    HKEY child = nullptr;
    if (::RegOpenKeyExW(key_, subPath.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(child);
    return true;
}

// Open throws when the subkey is missing; names come in RegEnumKeyW order, unsorted, and the loop
// stops at the first non-success status.
std::vector<std::wstring> scratch_key_t::ChildNames(const std::wstring& subPath) const
{
    const HKEY key = Open(KEY_READ, subPath);
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (DWORD index = 0; ::RegEnumKeyW(key, index, name, 256) == ERROR_SUCCESS; ++index)
        names.emplace_back(name);
    ::RegCloseKey(key);
    return names;
}

// A missing subkey or value gives REG_NONE with no bytes.
std::pair<DWORD, bytes_t> scratch_key_t::Raw(const std::wstring& name, const std::wstring& subPath) const
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(key_, subPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {REG_NONE, bytes_t()};
    DWORD type = REG_NONE;
    DWORD size = 0;
    bytes_t data;
    // The first query with a null buffer only learns the size; the second fills a buffer of that
    // size and the vector is trimmed to the size it reports.
    if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        ::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        data.resize(size);
    } else {
        type = REG_NONE;
    }
    ::RegCloseKey(key);
    return {type, data};
}

}  // namespace test
