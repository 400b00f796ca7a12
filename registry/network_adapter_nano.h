#pragma once
// Adapters of systems without connection entries below Control\Network (Nano
// Server). Their connections come from the network class entries, their
// devices from the "Driver" values below Enum, and their static IPv4 settings
// from the network stack's own store below Control\Nsi.

#include "registry/guid_map.h"
#include "registry/machine_key.h"
#include "registry/network_adapter.h"
#include "registry/records.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace registry {

// Filled from a class entry, never loaded from a connection key: "Name" is the
// entry's "DriverDesc", "PnpInstanceID" the Enum instance whose "Driver"
// names the entry, with its "Enum\" prefix.
class CRegistryNetworkConnectionNano : public CRegistryNetworkConnection {
public:
    // "NetLuidIndex" - 0x8000.
    std::int32_t InterfaceIndex = 0;
    // Class GUID text + "\" + the entry's name, as Enum's "Driver" values
    // spell it: {4d36e972-e325-11ce-bfc1-08002be10318}\0001.
    std::wstring DriverKey;
};

// Control\Class\{4d36e972-...}
class CRegistryNetworkConnectionsNano : public CRegistryMachineKey {
public:
    using CRegistryMachineKey::CRegistryMachineKey;

    // One connection per class entry named by four digits that has both a
    // "NetCfgInstanceId" and a "MatchingDeviceId"; a later entry with the
    // same GUID replaces an earlier one. A missing class key throws
    // "ArgumentNull: registry", an id that is not GUID text the conversion's
    // error. Entries that do not open are passed over.
    guid_map_t<CRegistryNetworkConnectionNano> GetAll();

    // "Enum\<hardwareId>\<instance>" for the last instance below
    // Enum\<hardwareId> whose "Driver" equals `driverKey` without regard to
    // case; empty when there is none or the key is missing.
    std::wstring FindDeviceInstanceByDriver(const std::wstring& hardwareId, const std::wstring& driverKey);
};

class CRegistryNetworkAdapterNano : public CRegistryMachineKey, public IRegistryNetworkAdapter {
public:
    // The records must not be empty; nothing is checked.
    CRegistryNetworkAdapterNano(const GUID& id, const boost::shared_ptr<IRegistryKey>& root,
                                const boost::shared_ptr<CRegistryNetworkConnectionNano>& connection,
                                const boost::shared_ptr<CRegistryTcpipAdapter>& adapter, std::int32_t pciSlotNumber,
                                std::int32_t instanceIndex);

    std::wstring GetPnpInstanceId() const override;
    std::int32_t GetInstanceIndex() const override;
    GUID GetGuid() const override;
    // The class entry's "DriverDesc".
    std::wstring GetConnectionName() const override;
    std::int32_t GetPciSlotNumber() const override;
    // "net"
    std::wstring GetDescription() const override;
    // "net"
    std::wstring GetClass() const override;
    // The network adapter class.
    GUID GetClassGuid() const override;
    // false
    bool IsLinked() const override;
    // 0xFFFFFFFF
    unsigned int GetConfigFlags() const override;
    // The interface of the first "IpConfig" entry, or none. With DHCP off,
    // its address, mask and gateway lists come from the network stack's store.
    network_interfaces_t GetInterfaces() const override;
    // The first of GetInterfaces whatever the GUID; without one, the
    // interface of the GUID's own keys. Throws "ArgumentNull: tcpip" or
    // "ArgumentNull: netbt" when those are missing.
    boost::shared_ptr<CRegistryNetworkInterface> GetInterface(const GUID& id) const override;

    // The store's text for an interface index: 8 hex digits of its 32-bit
    // two's complement.
    static std::wstring NsiInterfacePrefix(std::int32_t interfaceIndex);

    // Replaces the record's "IPAddress" and "SubnetMask" with the first
    // address of the store whose name begins with `prefix`, and its
    // "DefaultGateway" with the next hop of the first route of that
    // interface. A list stays as it was when the store has nothing for it,
    // and the mask also when the address entry carries no prefix length.
    // Names shorter than the positions read throw std::out_of_range.
    static void ReadNsiAddresses(const boost::shared_ptr<IRegistryKey>& root, CRegistryTcpipInterface& record,
                                 const std::wstring& prefix);

private:
    GUID guid_;
    boost::shared_ptr<CRegistryNetworkConnectionNano> connection_;
    std::int32_t pciSlotNumber_;
    std::int32_t instanceIndex_;
    boost::shared_ptr<CRegistryTcpipAdapter> adapter_;
};

// "C0A8000A" -> "192.168.0.10". Under 8 characters give empty text; a pair
// that is not hex ends the text where it stands ("C0A8zz00" -> "192.168.").
std::wstring HexToDottedIpv4(const std::wstring& text);

// 24 -> "255.255.255.0"; 32 and above give "255.255.255.255".
std::wstring PrefixLengthToMask(std::uint8_t prefixLength);

}  // namespace registry
