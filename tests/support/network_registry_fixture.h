#pragma once
// Writes the registry layout of a Windows network configuration under a
// scratch key (HKCU\Software\ZorvoTest\<new GUID>) from a compact description
// of adapters, and removes it when the object goes. Code under test takes the
// scratch key as its root, in place of HKLM\SYSTEM\CurrentControlSet.
//
// Keys are spelt as Windows spells them (class GUIDs in upper case below
// Control\Class and Control\Network), so readers must not depend on case.

#include "framework/win/reg_key.h"
#include "support/scratch_key.h"

#include <windows.h>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace test {

// The TCP/IP and NetBT settings of one adapter.
struct NetworkIpSettings {
    bool dhcp = false;
    std::vector<std::wstring> addresses;    // IPAddress
    std::vector<std::wstring> masks;        // SubnetMask
    std::vector<std::wstring> gateways;     // DefaultGateway
    std::wstring nameServers;               // NameServer: addresses joined by commas
    std::vector<std::wstring> winsServers;  // NetBT NameServerList
};

// One adapter as Windows records it across the registry.
struct NetworkAdapterSpec {
    std::wstring guid;           // braced: NetCfgInstanceId and the connection, Tcpip and NetBT key names
    std::wstring name;           // the connection name ("Ethernet0")
    std::wstring pnpInstanceId;  // below Enum ("PCI\VEN_8086&DEV_100F&...\4&...&0&0088")
    std::wstring classIndex;     // the class entry below Control\Class\{4D36E972-...} ("0007")
    std::wstring description;    // DriverDesc, and DeviceDesc unless deviceDesc is given
    std::wstring deviceDesc;     // DeviceDesc ("@net.inf,%e1000.devicedesc%;Intel(R) ...")
    std::wstring componentId;    // ComponentId and MatchingDeviceId ("pci\ven_8086&dev_100f")
    std::wstring service;        // the driver's service ("E1G60")
    unsigned int configFlags = 0;
    bool linked = true;  // "Linked" of the device interface's Control key
    // False leaves "PnpInstanceID" out of the connection: the device is then
    // found only through the class entry's "DeviceInstanceID".
    bool connectionNamesDevice = true;
    NetworkIpSettings ip;
    // Written only when given.
    boost::optional<DWORD> uiNumber;       // the instance's "UINumber": its PCI slot
    boost::optional<DWORD> instanceIndex;  // the instance's "Device Parameters\InstanceIndex"
    boost::optional<DWORD> netLuidIndex;   // the class entry's "NetLuidIndex": 0x8000 + the stack's interface index
};

// `pattern` (a swprintf format with one unsigned number, at most 47
// characters long when filled in) with `i`: the GUIDs, names and class indexes
// of the i-th of many adapters.
std::wstring Numbered(const wchar_t* pattern, unsigned i);

// An Intel PRO/1000 adapter on PCI with a static address; `device` tells the
// instance ids of several such adapters apart.
NetworkAdapterSpec PciAdapter(const std::wstring& guid, const std::wstring& name, const std::wstring& classIndex,
                              unsigned int device = 0);

// The device id of Hyper-V's synthetic network adapter below Enum\VMBUS.
extern const wchar_t kHyperVNetworkDevice[];

// A Hyper-V synthetic adapter, Enum\VMBUS\{f8615163-...}\<instanceGuid>, on
// DHCP, with its DeviceDesc in the resource form "@wnetvsc.inf,...;<name>".
NetworkAdapterSpec HyperVAdapter(const std::wstring& guid, const std::wstring& name, const std::wstring& classIndex,
                                 const std::wstring& instanceGuid);

// A Hyper-V adapter of Nano Server for AddNanoAdapter, with the static
// address 192.168.<n>.10/24, gateway 192.168.<n>.1 and name server
// 192.168.<n>.2, where n is the low byte of `netLuidIndex`.
NetworkAdapterSpec NanoAdapter(const std::wstring& guid, const std::wstring& classIndex,
                               const std::wstring& instanceGuid, DWORD netLuidIndex);

class NetworkRegistryFixture {
public:
    // The access with which the service opens its root: read-only, 64-bit view.
    static constexpr REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;

    // Paths below the root.
    static std::wstring NetworkPath();  // Control\Network\{4D36E972-...}
    static std::wstring ConnectionPath(const std::wstring& guid);
    static std::wstring ClassPath();  // Control\Class\{4D36E972-...}
    static std::wstring ClassEntryPath(const std::wstring& classIndex);
    static std::wstring EnumPath(const std::wstring& pnpInstanceId);
    static std::wstring DeviceClassesPath();  // Control\DeviceClasses\{ad498944-...}
    static std::wstring DeviceInterfacePath(const std::wstring& pnpInstanceId);
    static std::wstring DeviceInterfaceControlPath(const std::wstring& pnpInstanceId, const std::wstring& guid);
    static std::wstring TcpipAdaptersPath();
    static std::wstring TcpipAdapterPath(const std::wstring& guid);
    static std::wstring TcpipInterfacesPath();
    static std::wstring TcpipInterfacePath(const std::wstring& guid);
    static std::wstring NetbtInterfacesPath();
    static std::wstring NetbtInterfacePath(const std::wstring& guid);
    static std::wstring DeviceParametersPath(const std::wstring& pnpInstanceId);
    // The instance's "Driver": {4d36e972-...}\<class index>, lower case.
    static std::wstring DriverKey(const std::wstring& classIndex);
    // The network stack's IPv4 addresses (\10) and routes (\16) below Control\Nsi.
    static std::wstring NsiAddressesPath();
    static std::wstring NsiRoutesPath();
    // Value names of the store, as Windows spells them: the interface's
    // NET_LUID bytes in hex (upper case; characters 0 to 7 are 6 zeros and
    // the low byte of the index), then the dotted address in hex.
    static std::wstring NsiAddressName(DWORD netLuidIndex, const std::wstring& address);
    // The default route: its NET_LUID at characters 48 to 63, the next hop at
    // 80 to 87.
    static std::wstring NsiRouteName(DWORD netLuidIndex, const std::wstring& nextHop);

    // The base keys of an installation without adapters, with the subkeys
    // that Windows keeps beside the adapters' own ("Descriptions" below the
    // network key, "Properties" below the class key).
    NetworkRegistryFixture();
    explicit NetworkRegistryFixture(const std::vector<NetworkAdapterSpec>& adapters);
    // The same layout written below root\path (HKLM and
    // SYSTEM\CurrentControlSet for the machine itself) and left there when
    // the object goes.
    NetworkRegistryFixture(HKEY root, const std::wstring& path, const std::vector<NetworkAdapterSpec>& adapters);

    NetworkRegistryFixture(const NetworkRegistryFixture&) = delete;
    NetworkRegistryFixture& operator=(const NetworkRegistryFixture&) = delete;

    // Writes the adapter's connection, class entry, device instance (with
    // "Driver", "HardwareID" and the optional values), device interface,
    // TCP/IP adapter and interface, and NetBT interface keys.
    void AddAdapter(const NetworkAdapterSpec& adapter);
    // An adapter as Nano Server keeps it: no connection and no device
    // interface; the TCP/IP interface holds only "EnableDHCP" and
    // "NameServer", and with DHCP off the first address, mask and gateway go
    // to the network stack's store under the adapter's "NetLuidIndex", which
    // must be given.
    void AddNanoAdapter(const NetworkAdapterSpec& adapter);
    // Single entries of the store; `prefixLength` is byte 16 of the data.
    void AddNsiAddress(DWORD netLuidIndex, const std::wstring& address, BYTE prefixLength);
    void AddNsiRoute(DWORD netLuidIndex, const std::wstring& nextHop);

    // Single keys and values below the root; keys are created as needed.
    void CreateKey(const std::wstring& path);
    // The key with everything below it.
    void DeleteKey(const std::wstring& path);
    bool HasKey(const std::wstring& path) const;
    void SetString(const std::wstring& path, const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ);
    void SetMultiString(const std::wstring& path, const std::wstring& name, const std::vector<std::wstring>& strings);
    void SetDword(const std::wstring& path, const std::wstring& name, DWORD value);
    void SetRaw(const std::wstring& path, const std::wstring& name, DWORD type, const bytes_t& data);
    void DeleteValue(const std::wstring& path, const std::wstring& name);
    // Type and bytes; REG_NONE and no bytes when the value is missing.
    std::pair<DWORD, bytes_t> Raw(const std::wstring& path, const std::wstring& name) const;

    HKEY Hive() const { return scratch_.Root(); }
    // Below Hive().
    const std::wstring& RootPath() const { return scratch_.Path(); }
    // A new handle to the root, owned by the result.
    boost::shared_ptr<win::win_reg_key_t> OpenRoot(REGSAM access = kReadAccess) const;

private:
    void WriteBaseKeys();
    void WriteConnection(const NetworkAdapterSpec& adapter);
    void WriteClassEntry(const NetworkAdapterSpec& adapter);
    void WriteDevice(const NetworkAdapterSpec& adapter);
    void WriteDeviceInterface(const NetworkAdapterSpec& adapter);
    void WriteTcpip(const NetworkAdapterSpec& adapter, bool withAddresses);

    scratch_key_t scratch_{HKEY_CURRENT_USER};
};

// REG_MULTI_SZ data: each string with its NUL, then the closing NUL.
bytes_t MultiStringBytes(const std::vector<std::wstring>& strings);

// "192.168.0.10" -> "C0A8000A"; throws std::invalid_argument for other text.
std::wstring Ipv4Hex(const std::wstring& dotted);
// "255.255.255.0" -> 24: the leading one bits of the mask.
BYTE MaskPrefixLength(const std::wstring& mask);

}  // namespace test
