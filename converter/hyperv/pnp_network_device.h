#pragma once
// The adapter's Plug and Play device key, Enum\<device instance id> of the
// control set: found when it describes the adapter, else written with its
// values, its "Device Parameters" and its typed "Properties".

#include "converter/hyperv/create_context.h"
#include "converter/hyperv/driver_store_info.h"

#include <memory>
#include <string>

namespace Windows {
namespace HyperV {

struct CHvNicPnpNetworkDevice {
    bool IsPresent = false;
    // The device key's "Driver" value when found.
    std::wstring DriverId;
    // Relative to the SYSTEM hive's root.
    std::wstring PnpDeviceSubKey;

    void Dump() const;
};

using pnp_network_device_t = std::shared_ptr<CHvNicPnpNetworkDevice>;
using driver_store_info_t = std::shared_ptr<CHvNicDriverStoreInfo>;

pnp_network_device_t SearchPnpNetworkDevice(const context_t& context, const driver_store_info_t& driverStore);
bool ReadPnpNetworkDevice(const context_t& context, const driver_store_info_t& driverStore, const std::wstring& path,
                          std::wstring& driverId);
pnp_network_device_t MakePnpNetworkDevice(const GUID& vmBusId, bool found, const std::wstring& driverId,
                                          const std::wstring& subKey);
void CreatePnpNetworkDevice(const context_t& context, const driver_store_info_t& driverStore,
                            const pnp_network_device_t& device);
void CreatePnpNetworkDeviceContainer(const context_t& context, const driver_store_info_t& driverStore,
                                     const pnp_network_device_t& device);
void CreatePnpNetworkDeviceParameters(const context_t& context, const driver_store_info_t& driverStore,
                                      const pnp_network_device_t& device);
void CreatePnpNetworkDeviceProperties(const context_t& context, const driver_store_info_t& driverStore,
                                      const pnp_network_device_t& device);
// "@<inf>,<id>;<text>"
std::wstring FormatIndirectString(const CHvNicDriverStoreInfo& driverStore, const std::wstring& id);
std::wstring FormatDriverNodeName(const context_t& context, const CHvNicDriverStoreInfo& driverStore);
std::wstring FormatConfigurationId(const context_t& context, const CHvNicDriverStoreInfo& driverStore);

}  // namespace HyperV
}  // namespace Windows
