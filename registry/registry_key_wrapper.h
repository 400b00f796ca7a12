#pragma once
// The typed key interface through which the network model reads the registry,
// and its implementation over RegistryKey.
//
// Reads and Get operations treat a missing value as "not found", never as a
// failure. Get and Set operations, and TryOpenSubKey, let no std::exception
// out; everything else throws the framework's registry exceptions.

#include "registry/registry_key.h"
#include "registry/registry_value.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace registry {

class IRegistryKey {
public:
    virtual ~IRegistryKey() = default;

    // Empty when the subkey cannot be opened, whatever the reason.
    virtual boost::shared_ptr<IRegistryKey> TryOpenSubKey(const std::wstring& path) = 0;
    virtual boost::shared_ptr<IRegistryKey> OpenSubKey(const std::wstring& path) = 0;
    virtual boost::shared_ptr<IRegistryKey> CreateSubKey(const std::wstring& path) = 0;
    virtual boost::shared_ptr<IRegistryKey> OpenOrCreateSubKey(const std::wstring& path) = 0;

    // True when the value was found; the holder keeps its value otherwise.
    virtual bool ReadDword(const std::wstring& name, dword_holder_t& holder) = 0;
    virtual bool ReadQword(const std::wstring& name, qword_holder_t& holder) = 0;
    // A missing or non-text value reads as empty text, and still gives true.
    virtual bool ReadString(const std::wstring& name, string_holder_t& holder) = 0;
    virtual bool ReadMultiString(const std::wstring& name, multi_string_holder_t& holder) = 0;
    virtual bool ReadBinary(const std::wstring& name, binary_holder_t& holder) = 0;

    // `found` (when given) receives whether the value was read; a value that
    // is missing or cannot be read gives 0 or empty.
    virtual unsigned int GetDword(const std::wstring& name, bool* found) = 0;
    virtual unsigned long long GetQword(const std::wstring& name, bool* found) = 0;
    virtual std::wstring GetString(const std::wstring& name, bool* found) = 0;
    virtual string_list_t GetMultiString(const std::wstring& name, bool* found) = 0;
    virtual byte_list_t GetBinary(const std::wstring& name, bool* found) = 0;

    // False when the write failed.
    virtual bool SetDword(const std::wstring& name, unsigned int value) = 0;
    virtual bool SetQword(const std::wstring& name, unsigned long long value) = 0;
    virtual bool SetString(const std::wstring& name, const std::wstring& value) = 0;
    virtual bool SetMultiString(const std::wstring& name, const string_list_t& value) = 0;
    // An empty list writes nothing.
    virtual bool SetBinary(const std::wstring& name, const byte_list_t& value) = 0;

    // 0 when deleted, 2 or 3 when there was nothing to delete.
    virtual unsigned int DeleteValue(const std::wstring& name) = 0;
    virtual string_list_t GetSubKeyNames() = 0;
    virtual string_list_t GetValueNames() = 0;
    // See RegistryKey::GetValueType.
    virtual int GetValueType(const std::wstring& name) = 0;
    // The subkey with its whole tree.
    virtual void DeleteSubKey(const std::wstring& name) = 0;
};

class CRegistryKeyWrapper : public IRegistryKey {
public:
    // Empty when `key` is empty.
    static boost::shared_ptr<IRegistryKey> Create(const boost::shared_ptr<RegistryKey>& key, bool flag);

    boost::shared_ptr<IRegistryKey> TryOpenSubKey(const std::wstring& path) override;
    boost::shared_ptr<IRegistryKey> OpenSubKey(const std::wstring& path) override;
    boost::shared_ptr<IRegistryKey> CreateSubKey(const std::wstring& path) override;
    boost::shared_ptr<IRegistryKey> OpenOrCreateSubKey(const std::wstring& path) override;

    bool ReadDword(const std::wstring& name, dword_holder_t& holder) override;
    bool ReadQword(const std::wstring& name, qword_holder_t& holder) override;
    bool ReadString(const std::wstring& name, string_holder_t& holder) override;
    bool ReadMultiString(const std::wstring& name, multi_string_holder_t& holder) override;
    bool ReadBinary(const std::wstring& name, binary_holder_t& holder) override;

    unsigned int GetDword(const std::wstring& name, bool* found) override;
    unsigned long long GetQword(const std::wstring& name, bool* found) override;
    std::wstring GetString(const std::wstring& name, bool* found) override;
    string_list_t GetMultiString(const std::wstring& name, bool* found) override;
    byte_list_t GetBinary(const std::wstring& name, bool* found) override;

    bool SetDword(const std::wstring& name, unsigned int value) override;
    bool SetQword(const std::wstring& name, unsigned long long value) override;
    bool SetString(const std::wstring& name, const std::wstring& value) override;
    bool SetMultiString(const std::wstring& name, const string_list_t& value) override;
    bool SetBinary(const std::wstring& name, const byte_list_t& value) override;

    unsigned int DeleteValue(const std::wstring& name) override;
    string_list_t GetSubKeyNames() override;
    string_list_t GetValueNames() override;
    int GetValueType(const std::wstring& name) override;
    void DeleteSubKey(const std::wstring& name) override;

    const boost::shared_ptr<RegistryKey>& GetKey() const { return key_; }
    // Given at creation and passed on to subkeys; read by nothing else.
    bool GetFlag() const { return flag_; }

protected:
    // `key` must not be empty.
    CRegistryKeyWrapper(const boost::shared_ptr<RegistryKey>& key, bool flag);

private:
    win::win_reg_key_t& Key() const { return *key_->GetKey(); }

    boost::shared_ptr<RegistryKey> key_;
    bool flag_;
};

}  // namespace registry
