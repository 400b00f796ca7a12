#pragma once
// The adapter's network configuration object (type 2) in the image's network
// setup subsystem: found by its hardware id and device instance id, or
// created with the adapter's binding ranges, identity, names and boot-critical
// drivers.

#include "converter/common/array.h"
#include "converter/hyperv/create_context.h"
#include "converter/hyperv/driver_store_info.h"
#include "converter/netsetup/netsetup_property.h"

#include <memory>
#include <vector>

namespace Windows {
namespace HyperV {

struct CHvNicNetworkConfiguration {
    bool IsPresent = false;
    // All zeros when nothing was found, until the run chooses a new one.
    GUID NetCfgInstanceId{};

    void Dump() const;
};

using network_configuration_t = std::shared_ptr<CHvNicNetworkConfiguration>;
using property_list_t = std::shared_ptr<std::vector<std::shared_ptr<NetSetup::CNetSetupProperty>>>;

network_configuration_t SearchNetworkConfiguration(const context_t& context, const netsetup_t& netSetup);
bool FindNetworkConfigurationObject(const context_t& context, const netsetup_t& netSetup, GUID& netCfgInstanceId);
void CreateNetworkConfiguration(const context_t& context, const netsetup_t& netSetup,
                                const std::shared_ptr<CHvNicDriverStoreInfo>& driverStore,
                                const network_configuration_t& configuration);
property_list_t BuildNetworkConfigurationProperties(const context_t& context, const netsetup_t& netSetup,
                                                    const std::shared_ptr<CHvNicDriverStoreInfo>& driverStore,
                                                    const network_configuration_t& configuration);
std::shared_ptr<Common::CArray<_NETSETUP_OBJECT_ID>> BuildBootCriticalDrivers(const netsetup_t& netSetup);

}  // namespace HyperV
}  // namespace Windows
