#pragma once
// The entry point of the network model: the adapters of the running Windows,
// read afresh from the registry on every call.

#include "registry/machine_key.h"
#include "registry/network_adapter.h"
#include "registry/network_adapter_nano.h"
#include "registry/records.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace registry {

class CRegistryNetworkConfiguration : public CRegistryMachineKey {
public:
    // `root` stands for HKLM\SYSTEM\CurrentControlSet: the service opens that
    // key read-only in the 64-bit view and wraps it with flag false.
    using CRegistryMachineKey::CRegistryMachineKey;

    // The adapters with a connection below Control\Network and a TCP/IP
    // adapter key of the same GUID, in the GUIDs' byte order; when there is
    // none, the adapters built from the class entries (Nano systems).
    // Failures to list the connections, TCP/IP adapters or class entries
    // throw, with no partial list: a missing connection, TCP/IP adapter or
    // class key gives "ArgumentNull: registry". An adapter that fails to
    // assemble is left out with a warning, the others are still listed; when
    // every standard adapter was left out so, the list is empty and the Nano
    // layout is not tried.
    network_adapters_t GetAdapters();

protected:
    using standard_adapters_t = std::vector<boost::shared_ptr<CRegistryNetworkAdapter>>;

    // What one listing reads once and then looks up for every adapter: the
    // class entries by id, the instance index of each hardware id and the
    // instance names of each device key. The overloads without one read
    // afresh for the single call.
    class CListingCache;

    // `skipped` counts the adapters left out because they could not be read.
    standard_adapters_t GetStandardAdapters(std::size_t& skipped);
    network_adapters_t GetNanoAdapters();

    // False, leaving `adapter` alone, for a connection without a name or one
    // whose device instance, device or device interface is not found.
    bool CreateAdapter(const GUID& id, const boost::shared_ptr<CRegistryNetworkConnection>& connection,
                       const boost::shared_ptr<CRegistryTcpipAdapter>& tcpipAdapter,
                       boost::shared_ptr<CRegistryNetworkAdapter>& adapter);
    bool CreateAdapter(CListingCache& cache, const GUID& id,
                       const boost::shared_ptr<CRegistryNetworkConnection>& connection,
                       const boost::shared_ptr<CRegistryTcpipAdapter>& tcpipAdapter,
                       boost::shared_ptr<CRegistryNetworkAdapter>& adapter);
    // False for a connection without a name.
    bool CreateNanoAdapter(const GUID& id, const boost::shared_ptr<CRegistryNetworkConnectionNano>& connection,
                           const boost::shared_ptr<CRegistryTcpipAdapter>& tcpipAdapter,
                           boost::shared_ptr<IRegistryNetworkAdapter>& adapter);
    bool CreateNanoAdapter(CListingCache& cache, const GUID& id,
                           const boost::shared_ptr<CRegistryNetworkConnectionNano>& connection,
                           const boost::shared_ptr<CRegistryTcpipAdapter>& tcpipAdapter,
                           boost::shared_ptr<IRegistryNetworkAdapter>& adapter);

    // The connection's "PnpInstanceID", else the class entry's
    // "DeviceInstanceId", else the first device instance of its
    // "MatchingDeviceId" or "ComponentId"; empty when none is found.
    std::wstring ResolvePnpInstanceId(const GUID& id, const CRegistryNetworkConnection& connection);
    std::wstring ResolvePnpInstanceId(CListingCache& cache, const GUID& id,
                                      const CRegistryNetworkConnection& connection);

    // "enumerator\device" -> "enumerator\<device key>\<instance>" for the first
    // device key below Enum\enumerator whose name begins with the device
    // part, without regard to case, and that has an instance. Empty when
    // there is none, or the id has no enumerator or no device part. A missing
    // Enum\enumerator or device key throws "ArgumentNull: registry".
    std::wstring FindDeviceInstanceByHardwareId(const std::wstring& hardwareId);

    // The "UINumber" of the class entry's "DeviceInstanceId", or -1.
    std::int32_t LookupPciSlotNumber(const GUID& id);
    std::int32_t LookupPciSlotNumber(CListingCache& cache, const GUID& id);
    // The "UINumber" of the instance whose "Driver" names the connection's
    // class entry, searched by the entry's "MatchingDeviceId"; or -1.
    std::int32_t LookupNanoPciSlotNumber(const GUID& id, const CRegistryNetworkConnectionNano& connection);
    std::int32_t LookupNanoPciSlotNumber(CListingCache& cache, const GUID& id,
                                         const CRegistryNetworkConnectionNano& connection);
    // The first "InstanceIndex" found through the hardware ids, or -1.
    std::int32_t LookupInstanceIndex(const GUID& id);
    std::int32_t LookupInstanceIndex(CListingCache& cache, const GUID& id);
    // The class entry's "MatchingDeviceId" and "ComponentId", those not empty.
    std::vector<std::wstring> GetHardwareIds(const GUID& id);

    // These never throw: every failure gives -1.
    //
    // "enumerator\device\instance": the "UINumber" of the first instance key
    // whose name begins with the instance part, without regard to case.
    std::int32_t PciSlotNumberFromInstanceId(const std::wstring& instanceId);
    std::int32_t PciSlotNumberFromInstanceId(CListingCache& cache, const std::wstring& instanceId);
    // The "UINumber" of the first instance, below the device keys that begin
    // with the hardware id's device part, whose "Driver" equals `driverKey`
    // without regard to case and that has one.
    std::int32_t PciSlotNumberFromDriver(const std::wstring& hardwareId, const std::wstring& driverKey);
    // The "Device Parameters\InstanceIndex" of the first instance that has
    // one, below the device keys that begin with the device part.
    std::int32_t InstanceIndexFromHardwareId(const std::wstring& hardwareId);
};

}  // namespace registry
