#pragma once
// The context of one adapter creation: the call's arguments, the identifiers
// derived from them, the keys and the kernel transaction of the run and the
// privileges it holds; and the image's network setup subsystem opened on it.

#include "converter/hyperv/process_privileges.h"
#include "converter/netsetup/netsetup_dll.h"
#include "converter/registry/registry_operations.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace Windows {
namespace HyperV {

// The device id of the synthetic network adapter.
extern const std::wstring g_VmBusNetworkDeviceId;

using string_list_t = std::shared_ptr<std::vector<std::wstring>>;
using privileges_t = std::vector<win::privileges::process_privilege_t>;

// Backup, restore, take ownership and security, in that order.
const std::vector<std::int32_t>& RunPrivileges();

struct CHvNicCreateContextInfo {
    // The run as a whole: the creator's log lines and its commit; the image
    // folder also for connecting the network setup subsystem.
    GUID SessionId{};
    std::wstring OfflineDir;
    // Empty when the caller's transaction is used. Declared before the keys,
    // which close before it.
    std::shared_ptr<Registry::CRegistryTransaction> Transaction;

    // The driver store search and the driver of the device class instance.
    std::wstring DeviceId;
    // Never opened in the run's transaction.
    Registry::key_t DriversKey;

    // The SYSTEM hive writes of the device class instance, the PnP device and
    // the links.
    std::wstring CurrentControlSetSubKey;
    // Every write of the run goes through this key.
    Registry::key_t SystemKey;

    // Connecting the network setup subsystem, and nothing else.
    Registry::key_t CurrentControlSetKey;

    // The new device's identity, for the network configuration, the PnP
    // device and the links.
    GUID VmBusId{};
    std::wstring AdapterName;
    std::wstring NetworkName;
    std::wstring DeviceInstanceId;
    string_list_t CompatibleIds;
    string_list_t HardwareIds;
    GUID ContainerId{};

    // Held for the whole run, given back first when the context goes.
    privileges_t Privileges;

    bool IsExternalTransaction() const { return !Transaction; }
    void Dump() const;
};

using context_t = std::shared_ptr<const CHvNicCreateContextInfo>;

context_t InitializeCreateContext(const GUID& sessionId, const std::wstring& deviceId, const std::wstring& offlineDir,
                                  bool isExternalTransaction, const Registry::key_t& driversKey,
                                  const Registry::key_t& systemKey, const GUID& vmBusId,
                                  const std::wstring& adapterName, const std::wstring& networkName);

struct CHvNicNetSetupSubSystem {
    std::shared_ptr<NetSetup::CNetSetupDll> Dll;
};

using netsetup_t = std::shared_ptr<CHvNicNetSetupSubSystem>;

netsetup_t ConnectNetSetupSubSystem(const context_t& context);

}  // namespace HyperV
}  // namespace Windows
