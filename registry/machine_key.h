#pragma once
// The base of the collections, the adapters and the network configuration:
// everything that reads below one root key (SYSTEM\CurrentControlSet in the
// service).

#include "registry/registry_key_wrapper.h"

#include <boost/shared_ptr.hpp>

namespace registry {

class CRegistryMachineKey {
public:
    // An empty root throws "MachineKey initializing with NULL".
    explicit CRegistryMachineKey(const boost::shared_ptr<IRegistryKey>& root);
    virtual ~CRegistryMachineKey();

    const boost::shared_ptr<IRegistryKey>& GetRoot() const { return root_; }

protected:
    boost::shared_ptr<IRegistryKey> root_;
};

}  // namespace registry
