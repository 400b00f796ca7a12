#pragma once
// Enumerating subkeys and values, walking a key tree depth first, and copying
// one tree into another.

#include "converter/registry/registry_operations.h"

#include <functional>
#include <string>
#include <vector>

namespace Windows {
namespace Registry {

class CRegistrySubKeyEnumerator {
public:
    explicit CRegistrySubKeyEnumerator(const key_t& key);

    // False once every subkey was seen.
    bool MoveNext();
    std::wstring GetName() const { return std::wstring(name_.data(), nameLength_); }

private:
    key_t key_;
    std::vector<wchar_t> name_;
    DWORD nameLength_ = 0;
    DWORD index_ = 0;
};

class CRegistryValueEnumerator {
public:
    explicit CRegistryValueEnumerator(const key_t& key);

    // False once every value was seen.
    bool MoveNext();
    std::wstring GetName() const { return std::wstring(name_.data(), nameLength_); }
    DWORD GetType() const { return type_; }

private:
    key_t key_;
    std::vector<wchar_t> name_;
    DWORD nameLength_ = 0;
    DWORD type_ = REG_NONE;
    DWORD index_ = 0;
};

// Where a walk starts and the access every key of it is opened with.
struct CRegistryKeyWalker {
    key_t Root;
    REGSAM Access = KEY_READ;
};

// (key, path relative to the root; empty for the root itself)
using key_callback_t = std::function<void(const key_t&, const std::wstring&)>;
// (key, value name, value type)
using value_callback_t = std::function<void(const key_t&, const std::wstring&, DWORD)>;

// Depth first, each key before its subkeys: a key's values, then its
// subkeys, the last enumerated first, each with its whole tree before the
// next. One key is open at a time.
void WalkKeyTree(const CRegistryKeyWalker& walker, const key_callback_t& onKey, const value_callback_t& onValue);

// Creates the source's keys below the destination and copies their values.
// REG_SZ and REG_DWORD go through the typed reads and writes; strings of
// type 0x20001 become REG_SZ; REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY and
// REG_QWORD keep type and bytes; REG_NONE is skipped; any other type ends the
// copy with "Unexpected registry key value type 0x........" (what was copied
// before stays).
void CopyKeyTree(const key_t& source, const key_t& destination);

}  // namespace Registry
}  // namespace Windows
