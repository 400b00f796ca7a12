#pragma once
// One adapter creation in an offline image: finds the adapter's device class
// instance, network configuration and Plug and Play device, creates what is
// missing, links them and commits the network setup subsystem and the run's
// transaction.

#include "converter/hyperv/create_context.h"
#include "converter/hyperv/device_class_instance.h"
#include "converter/hyperv/driver_store_info.h"
#include "converter/hyperv/network_configuration.h"
#include "converter/hyperv/pnp_network_device.h"

#include <memory>
#include <string>

namespace Windows {
namespace HyperV {

class CHvNicCreator {
public:
    CHvNicCreator(const GUID& sessionId, const std::wstring& offlineDir, bool isExternalTransaction,
                  const Registry::key_t& driversKey, const Registry::key_t& systemKey, const GUID& vmBusId,
                  const std::wstring& adapterName, const std::wstring& networkName);
    ~CHvNicCreator();
    CHvNicCreator(const CHvNicCreator&) = delete;
    CHvNicCreator& operator=(const CHvNicCreator&) = delete;

    // Called once; returns the adapter's NetCfgInstanceId.
    GUID Run();

private:
    void ConnectNetSetup();
    void DumpNetSetupObjects();
    void LoadDriverStoreInfo();
    void FindDeviceClassInstance();
    void FindNetworkConfiguration();
    void FindPnpNetworkDevice();
    void CreateDeviceClassInstance();
    void CreateNetworkConfiguration();
    void CommitDeviceClassInstance();
    void CreatePnpNetworkDevice();
    void LinkNetworkConfiguration();
    void LinkPnpNetworkDevice();
    GUID Commit();

    context_t context_;
    netsetup_t netSetup_;
    driver_store_info_t driverStoreInfo_;
    device_class_instance_t deviceClassInstance_;
    network_configuration_t networkConfiguration_;
    pnp_network_device_t pnpNetworkDevice_;
};

}  // namespace HyperV
}  // namespace Windows
