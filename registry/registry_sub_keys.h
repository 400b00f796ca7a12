#pragma once
// The subkey names of one key, read once, and the names among them that pass
// a filter.

#include "registry/registry_filter.h"
#include "registry/registry_key_wrapper.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace registry {

class CRegistrySubKeys {
public:
    // An empty key throws "ArgumentNull: registry"; enumeration failures
    // propagate.
    explicit CRegistrySubKeys(const boost::shared_ptr<IRegistryKey>& key);

    // The matching names in enumeration order. An empty filter throws
    // "ArgumentNull: filter".
    std::vector<std::wstring> Select(const boost::shared_ptr<IRegistryFilter>& filter) const;

    const std::vector<std::wstring>& GetNames() const { return names_; }

private:
    std::vector<std::wstring> names_;
    boost::shared_ptr<IRegistryKey> key_;
};

}  // namespace registry
