#pragma once
// Filters over subkey names: the network model keeps the subkeys whose names
// hold a braced GUID, or consist of digits, and passes over the rest.

#include "registry/registry_item.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <regex>
#include <string>

namespace registry {

class IRegistryFilter : public IRegistryItem {
public:
    // Identifies the kind of filter.
    virtual GUID GetType() const = 0;
    virtual bool IsMatch(const std::wstring& name) const = 0;
};

// A case-insensitive ECMAScript search: the pattern may match anywhere in a
// name unless it carries its own anchors.
class CRegistryRegexFilter : public IRegistryFilter {
public:
    // An empty pattern throws "ArgumentNull: pattern"; one the engine rejects
    // throws its std::regex_error.
    explicit CRegistryRegexFilter(const std::wstring& pattern);
    static boost::shared_ptr<CRegistryRegexFilter> Create(const std::wstring& pattern);

    // The pattern.
    std::wstring GetName() const override;
    GUID GetType() const override;
    bool IsMatch(const std::wstring& name) const override;

private:
    std::wstring pattern_;
    std::wregex expression_;
};

// "\{" + the version-4 GUID pattern + "\}".
std::wstring GuidFilterPattern();
boost::shared_ptr<IRegistryFilter> MakeGuidFilter();
boost::shared_ptr<IRegistryFilter> MakeDigitsFilter();

}  // namespace registry
