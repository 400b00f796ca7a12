#pragma once
// The one owner of an open registry key, with typed value reads and writes,
// subkey opening, creation, enumeration and deletion on the live registry.
//
// Every failed registry call is thrown as exc::win_sys_exc_t with the status
// the call returned (never GetLastError()); each operation adds its own line of
// context. "Try" reads return false when the value is missing (status 2 or 3)
// and throw for everything else.

#include "framework/win/reg_key_array.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace win {

class win_reg_key_t {
public:
    using binary_t = boost::shared_ptr<cnt::array_t<char>>;

    // No key: reads throw "Registry key object is not initialized.", every other
    // operation reports the status of the registry call on the null handle.
    win_reg_key_t() noexcept = default;
    // Takes ownership of a key the caller has opened.
    explicit win_reg_key_t(HKEY key) noexcept : key_(key) {}
    // Closes the key; the result of the close is ignored.
    ~win_reg_key_t();

    win_reg_key_t(const win_reg_key_t&) = delete;
    win_reg_key_t& operator=(const win_reg_key_t&) = delete;

    // The key, still owned by this wrapper.
    HKEY Get() const noexcept { return key_; }

    // Text reads accept REG_SZ and REG_EXPAND_SZ (returned unexpanded) and stop
    // at the first NUL. The A forms use narrow names and ANSI text.
    bool TryQueryStringA(const std::string& name, std::string& text) const;
    bool TryQueryString(const std::wstring& name, std::wstring& text) const;
    // Appends the strings up to the first empty one.
    bool TryQueryMultiString(const std::wstring& name, std::vector<std::wstring>& strings) const;
    bool TryQueryDwordA(const std::string& name, DWORD& value) const;
    bool TryQueryDword(const std::wstring& name, DWORD& value) const;
    // REG_QWORD, or REG_DWORD zero-extended.
    bool TryQueryQword(const std::wstring& name, unsigned long long& value) const;
    // Replaces `data` with a new array of exactly the value's bytes.
    bool TryQueryBinary(const std::wstring& name, binary_t& data) const;

    // These throw exc::win_sys_exc_t with the status when the value is missing.
    DWORD QueryValueType(const std::wstring& name) const;
    std::string QueryStringA(const std::string& name) const;
    DWORD QueryDwordA(const std::string& name) const;

    // The text of TryQueryString, or `defaultText` when the value is missing or
    // cannot be read; lets no std::exception out.
    std::wstring QueryStringOrDefault(const std::wstring& name, const std::wstring& defaultText) const;

    void SetString(const std::wstring& name, const std::wstring& text);
    // An empty list is stored as two NULs.
    void SetMultiString(const std::wstring& name, const std::vector<std::wstring>& strings);
    void SetDword(const std::wstring& name, DWORD value);
    void SetQword(const std::wstring& name, unsigned long long value);
    void SetBinary(const std::wstring& name, const void* data, DWORD size);

    // Opens with RegOpenKeyExA: options 0 and the given access.
    boost::shared_ptr<win_reg_key_t> OpenSubKeyA(const std::string& path, REGSAM access) const;
    // As OpenSubKeyA, but empty when the subkey is not there; other failures throw.
    boost::shared_ptr<win_reg_key_t> TryOpenSubKeyA(const std::string& path, REGSAM access) const;
    // Creates a non-volatile key with default security, or opens an existing one.
    boost::shared_ptr<win_reg_key_t> CreateSubKey(const std::wstring& path, REGSAM access) const;

    // Append the names, in the registry's index order.
    void EnumSubKeys(std::vector<std::wstring>& names) const;
    void EnumValues(std::vector<std::wstring>& names) const;

    // 0 when deleted, 2 or 3 when there was nothing to delete.
    DWORD DeleteValue(const std::wstring& name);
    // Deletes the subkey with its whole tree; a missing subkey is no failure.
    void DeleteSubKey(const std::wstring& name);

    // The recursive delete: every key below parent\path, deepest first, then
    // the key itself. `viewFlags` is added to every open and delete
    // (KEY_WOW64_64KEY, KEY_WOW64_32KEY or 0). Paths stay relative to `parent`.
    static void DeleteKeyTree(HKEY parent, const std::wstring& path, REGSAM viewFlags);
    static void DeleteChildKeys(HKEY parent, const std::wstring& path, REGSAM viewFlags);

    // Opens HKEY_LOCAL_MACHINE\path with KEY_READ. A status in `toleratedErrors`
    // gives an empty pointer; any other failure throws.
    static boost::shared_ptr<win_reg_key_t> OpenLocalMachineKey(const std::wstring& path,
                                                                const std::vector<DWORD>& toleratedErrors);
    // A missing key (status 2 or 3) gives an empty pointer.
    static boost::shared_ptr<win_reg_key_t> TryOpenLocalMachineKey(const std::wstring& path);

    // Operations on keys that a caller passes in, as the offline hive code
    // uses them: a null pointer or a key without HKEY is "not initialized".

    // REG_SZ or REG_EXPAND_SZ text up to its first NUL; a missing value throws.
    static std::wstring QueryString(const boost::shared_ptr<win_reg_key_t>& key, const std::wstring& name);
    // The text with its NUL under the given type (REG_SZ, REG_EXPAND_SZ or a
    // private string type).
    static void SetStringOfType(const boost::shared_ptr<win_reg_key_t>& key, const std::wstring& name,
                                const std::wstring& text, DWORD type);
    // RegOpenKeyExW as given; an empty subkey opens a second handle to `parent`.
    static boost::shared_ptr<win_reg_key_t> OpenKey(HKEY parent, const std::wstring& subKey, DWORD options,
                                                    REGSAM access);
    // A missing key (status 2 or 3) gives an empty pointer.
    static boost::shared_ptr<win_reg_key_t> TryOpenSubKey(HKEY parent, const std::wstring& path, REGSAM access);
    // A status in `toleratedErrors` gives an empty pointer; any other failure throws.
    static boost::shared_ptr<win_reg_key_t> TryOpenSubKey(HKEY parent, const std::wstring& path, REGSAM access,
                                                          const std::vector<DWORD>& toleratedErrors);
    // Creates a non-volatile subkey with default security, or opens an existing one.
    static boost::shared_ptr<win_reg_key_t> CreateChildKey(HKEY parent, const std::wstring& subKey, REGSAM access);

private:
    // Empty when the subkey is not there and missingIsEmpty is set.
    boost::shared_ptr<win_reg_key_t> OpenSubKeyA(const std::string& path, REGSAM access, bool missingIsEmpty) const;

    HKEY key_ = nullptr;
};

// The strings of REG_MULTI_SZ data, appended to `strings`: parsing stops at the
// first empty string, and a string without its closing NUL is dropped.
void ParseMultiString(const cnt::array_t<wchar_t>& data, std::vector<std::wstring>& strings);

}  // namespace win
