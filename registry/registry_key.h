#pragma once
// An opened registry key that remembers the rights it was opened with and
// opens or creates every subkey with the same rights, so a tree opened for
// reading stays read-only all the way down.

#include "framework/win/reg_key.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace registry {

class RegistryKey {
public:
    // KEY_READ in the 64-bit view.
    static constexpr REGSAM kLocalMachineAccess = KEY_READ | KEY_WOW64_64KEY;

    // HKEY_LOCAL_MACHINE with kLocalMachineAccess.
    RegistryKey();
    // An empty key throws "ArgumentNull: key".
    RegistryKey(const boost::shared_ptr<win::win_reg_key_t>& key, REGSAM access);
    virtual ~RegistryKey();

    static boost::shared_ptr<RegistryKey> OpenLocalMachine();

    // The path goes to the narrow open as UTF-8, so only ASCII paths open
    // reliably. Throws the conversion's or the open's exception.
    boost::shared_ptr<RegistryKey> OpenSubKey(const std::wstring& path) const;
    // Empty when the subkey is not there; other failures throw as OpenSubKey.
    boost::shared_ptr<RegistryKey> TryOpenSubKey(const std::wstring& path) const;
    // Opens the subkey when it exists.
    boost::shared_ptr<RegistryKey> CreateSubKey(const std::wstring& path) const;

    // The model's type number: 1, 2, 3, 4, 7 and 11 as the registry's, -1 for
    // REG_NONE, 0 for every other type. A missing value throws.
    int GetValueType(const std::wstring& name) const;
    // False, leaving `data` as it was, when the value is missing.
    bool QueryBinary(const std::wstring& name, std::vector<unsigned char>& data) const;

    const boost::shared_ptr<win::win_reg_key_t>& GetKey() const { return key_; }
    HKEY GetHandle() const { return handle_; }
    REGSAM GetAccess() const { return access_; }
    // A prefix of the names that the wrapper's DeleteSubKey deletes; empty.
    const std::wstring& GetPath() const { return path_; }

private:
    std::wstring path_;
    boost::shared_ptr<win::win_reg_key_t> key_;
    HKEY handle_;
    REGSAM access_;
};

}  // namespace registry
