#pragma once
// The adapter view of the network model: one object per network adapter of
// the running Windows, answering what the tools service asks when it matches
// saved network settings to adapters and logs its adapter table.

#include "registry/machine_key.h"
#include "registry/records.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace registry {

// One TCP/IP interface of an adapter: a snapshot of its TCP/IP and NetBT
// records as loaded when the adapter was asked for it.
class CRegistryNetworkInterface {
public:
    // Empty records throw "ArgumentNull: tcpip", then "ArgumentNull: netbt".
    CRegistryNetworkInterface(const GUID& id, const boost::shared_ptr<CRegistryTcpipInterface>& tcpip,
                              const boost::shared_ptr<CRegistryNetbtInterface>& netbt);

    const GUID& GetGuid() const { return guid_; }
    const boost::shared_ptr<CRegistryTcpipInterface>& GetTcpipInterface() const { return tcpip_; }
    const boost::shared_ptr<CRegistryNetbtInterface>& GetNetbtInterface() const { return netbt_; }

    // "NameServer" split at commas, adjacent commas counting as one. A leading
    // or trailing comma still gives an empty first or last entry, and an empty
    // text one empty entry: users that want addresses skip empty entries.
    // Blanks are kept as they are.
    std::vector<std::wstring> GetNameServers() const;

private:
    GUID guid_;
    boost::shared_ptr<CRegistryTcpipInterface> tcpip_;
    boost::shared_ptr<CRegistryNetbtInterface> netbt_;
};

using network_interfaces_t = std::vector<boost::shared_ptr<CRegistryNetworkInterface>>;

// Implementations keep this slot order; the service relies on it.
class IRegistryNetworkAdapter {
public:
    virtual ~IRegistryNetworkAdapter() = default;

    virtual std::wstring GetPnpInstanceId() const = 0;
    // -1 when unknown.
    virtual std::int32_t GetInstanceIndex() const = 0;
    // The connection GUID (NetCfgInstanceId).
    virtual GUID GetGuid() const = 0;
    // The name netsh and ipconfig know the adapter by.
    virtual std::wstring GetConnectionName() const = 0;
    // The device's "UINumber"; -1 when unknown.
    virtual std::int32_t GetPciSlotNumber() const = 0;
    virtual std::wstring GetDescription() const = 0;
    virtual std::wstring GetClass() const = 0;
    virtual GUID GetClassGuid() const = 0;
    virtual bool IsLinked() const = 0;
    virtual unsigned int GetConfigFlags() const = 0;
    // Read from the registry on every call.
    virtual network_interfaces_t GetInterfaces() const = 0;
    virtual boost::shared_ptr<CRegistryNetworkInterface> GetInterface(const GUID& id) const = 0;
};

using network_adapters_t = std::vector<boost::shared_ptr<IRegistryNetworkAdapter>>;

// An adapter with a connection below Control\Network. The records are kept
// as loaded; only the interfaces are read again.
class CRegistryNetworkAdapter : public CRegistryMachineKey, public IRegistryNetworkAdapter {
public:
    // Empty records throw "ArgumentNull: device", "ArgumentNull: devClass",
    // "ArgumentNull: connection" or "ArgumentNull: adapter", checked in that
    // order. `pnpInstanceId` is the device instance the listing found the
    // device by, where the connection names none.
    CRegistryNetworkAdapter(const GUID& id, const boost::shared_ptr<IRegistryKey>& root,
                            const boost::shared_ptr<CRegistryDevice>& device,
                            const boost::shared_ptr<CRegistryDeviceClass>& deviceClass,
                            const boost::shared_ptr<CRegistryNetworkConnection>& connection,
                            const boost::shared_ptr<CRegistryTcpipAdapter>& adapter, std::int32_t pciSlotNumber,
                            std::int32_t instanceIndex, const std::wstring& pnpInstanceId = std::wstring());

    // The connection's "PnpInstanceID"; without one, the instance id given at
    // construction. A mapping by device instance id finds the adapter by it,
    // so an adapter known only through its class entry must still answer.
    std::wstring GetPnpInstanceId() const override;
    std::int32_t GetInstanceIndex() const override;
    GUID GetGuid() const override;
    std::wstring GetConnectionName() const override;
    std::int32_t GetPciSlotNumber() const override;
    // "DeviceDesc" after its last ";", which drops a resource reference such
    // as "@oem3.inf,%e1000.devicedesc%;".
    std::wstring GetDescription() const override;
    std::wstring GetClass() const override;
    // Throws the GUID conversion's error when "ClassGUID" is not GUID text.
    GUID GetClassGuid() const override;
    bool IsLinked() const override;
    unsigned int GetConfigFlags() const override;
    // One interface per "IpConfig" entry that has both a TCP/IP and a NetBT
    // key, in "IpConfig" order. An entry not ending in GUID text throws.
    network_interfaces_t GetInterfaces() const override;
    // Also finds interfaces that "IpConfig" does not list; empty when either
    // key is missing.
    boost::shared_ptr<CRegistryNetworkInterface> GetInterface(const GUID& id) const override;

private:
    GUID guid_;
    std::int32_t instanceIndex_;
    std::int32_t pciSlotNumber_;
    std::wstring pnpInstanceId_;
    boost::shared_ptr<CRegistryDevice> device_;
    boost::shared_ptr<CRegistryDeviceClass> deviceClass_;
    boost::shared_ptr<CRegistryNetworkConnection> connection_;
    boost::shared_ptr<CRegistryTcpipAdapter> adapter_;
};

// The GUID that names the interface of one "IpConfig" entry: its last path
// component. Throws "ArgumentNull: key" for an empty path and the GUID
// conversion's error for other text.
GUID IpConfigInterfaceGuid(const std::wstring& ipConfig);

// The interface of one "IpConfig" entry, or empty when its TCP/IP or NetBT key
// is missing.
boost::shared_ptr<CRegistryNetworkInterface> FindIpConfigInterface(const boost::shared_ptr<IRegistryKey>& root,
                                                                   const std::wstring& ipConfig);

// The interface of a GUID from the TCP/IP and NetBT interface keys, or empty.
boost::shared_ptr<CRegistryNetworkInterface> FindInterfaceByGuid(const boost::shared_ptr<IRegistryKey>& root,
                                                                 const GUID& id);

}  // namespace registry
