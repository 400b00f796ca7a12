#pragma once
// Named items: the components of registry paths, and the base of named values
// and subkey filters.

#include <string>
#include <utility>

namespace registry {

class IRegistryItem {
public:
    IRegistryItem() = default;
    explicit IRegistryItem(std::wstring name) : name_(std::move(name)) {}
    virtual ~IRegistryItem() = default;

    virtual std::wstring GetName() const = 0;

protected:
    std::wstring name_;
};

// One component of a registry path; its name may be empty.
class CRegistryItem : public IRegistryItem {
public:
    explicit CRegistryItem(std::wstring name) : IRegistryItem(std::move(name)) {}

    std::wstring GetName() const override { return name_; }
};

}  // namespace registry
