#include "registry/machine_key.h"

#include "framework/exc/exc_base.h"

namespace registry {

CRegistryMachineKey::CRegistryMachineKey(const boost::shared_ptr<IRegistryKey>& root) : root_(root)
{
    if (!root_)
        throw exc::runtime_exc_t("MachineKey initializing with NULL");
}

CRegistryMachineKey::~CRegistryMachineKey() = default;

}  // namespace registry
