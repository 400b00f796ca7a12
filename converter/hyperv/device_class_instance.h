#pragma once
// The adapter's numbered instance of the network device class,
// Control\Class\{class}\NNNN: found by the adapter's ids, or created from the
// staged driver configuration and completed with what the network setup
// subsystem knows once the adapter's configuration exists.

#include "converter/hyperv/create_context.h"
#include "converter/hyperv/driver_store_info.h"
#include "converter/hyperv/network_configuration.h"

#include <memory>
#include <string>

namespace Windows {
namespace HyperV {

struct CHvNicDeviceClassInstance {
    bool IsPresent = false;
    // "{class}\NNNN", also the Driver value of the device key.
    std::wstring InstanceId;
    GUID NetCfgInstanceId{};
    // Relative to the SYSTEM hive's root.
    std::wstring DeviceClassInstanceSubKey;

    void Dump() const;
};

using device_class_instance_t = std::shared_ptr<CHvNicDeviceClassInstance>;

device_class_instance_t SearchDeviceClassInstance(const context_t& context,
                                                  const std::shared_ptr<CHvNicDriverStoreInfo>& driverStore);
bool FindDeviceClassInstanceNumber(const context_t& context, const std::wstring& deviceClass, std::uint32_t& number,
                                   GUID& netCfgInstanceId);
device_class_instance_t MakeDeviceClassInstance(bool found, const std::wstring& instanceId,
                                                const GUID& netCfgInstanceId, const std::wstring& subKey);
void CreateDeviceClassInstance(const context_t& context, const std::shared_ptr<CHvNicDriverStoreInfo>& driverStore,
                               const device_class_instance_t& instance);
std::wstring FormatDriverDate(const FILETIME& time);
void CommitDeviceClassInstance(const context_t& context, const netsetup_t& netSetup,
                               const device_class_instance_t& instance, const network_configuration_t& configuration);

// The REG_SZ write of the adapter's keys, after its trace line.
void WriteTracedString(const Registry::key_t& key, const std::wstring& name, const std::wstring& text);

}  // namespace HyperV
}  // namespace Windows
