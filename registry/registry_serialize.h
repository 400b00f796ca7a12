#pragma once
// A record that lives in one registry key: loaded from it, or saved into it.

#include "registry/registry_key_wrapper.h"
#include "registry/registry_path.h"

#include <boost/shared_ptr.hpp>

namespace registry {

class IRegistrySerialize {
public:
    virtual ~IRegistrySerialize() = default;

    // Both report only whether the key at `path` below `root` opened; the key
    // is never created.
    virtual bool Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) = 0;
    virtual bool Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) = 0;
};

}  // namespace registry
