#pragma once
// Typed registry values: the holder of one value of registry type N, and the
// named value that records are made of.

#include "registry/registry_item.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace registry {

using byte_list_t = std::vector<unsigned char>;
using string_list_t = std::vector<std::wstring>;

template <int N, typename T>
class CRegistryItemValue {
public:
    CRegistryItemValue() : value_(), type_(N) {}
    virtual ~CRegistryItemValue() = default;

    const T& Get() const { return value_; }
    T& Get() { return value_; }
    void Set(T value) { value_ = std::move(value); }
    // The registry type number N.
    std::int32_t GetType() const { return type_; }

private:
    T value_;
    std::int32_t type_;
};

using dword_holder_t = CRegistryItemValue<REG_DWORD, unsigned int>;
using qword_holder_t = CRegistryItemValue<REG_QWORD, unsigned long long>;
using string_holder_t = CRegistryItemValue<REG_SZ, std::wstring>;
using multi_string_holder_t = CRegistryItemValue<REG_MULTI_SZ, string_list_t>;
using binary_holder_t = CRegistryItemValue<REG_BINARY, byte_list_t>;

// The item's name is the registry value name.
template <int N, typename T>
class CRegistryValue : public IRegistryItem {
public:
    explicit CRegistryValue(std::wstring name) : IRegistryItem(std::move(name)) {}

    std::wstring GetName() const override { return name_; }

    const T& Get() const { return holder_.Get(); }
    void Set(T value) { holder_.Set(std::move(value)); }
    const CRegistryItemValue<N, T>& Holder() const { return holder_; }

private:
    CRegistryItemValue<N, T> holder_;
};

using string_value_t = CRegistryValue<REG_SZ, std::wstring>;
using dword_value_t = CRegistryValue<REG_DWORD, unsigned int>;
using multi_string_value_t = CRegistryValue<REG_MULTI_SZ, string_list_t>;

}  // namespace registry
