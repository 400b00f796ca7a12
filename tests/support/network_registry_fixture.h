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
    std::wstring description;    // DriverDesc and DeviceDesc
    std::wstring componentId;    // ComponentId and MatchingDeviceId ("pci\ven_8086&dev_100f")
    std::wstring service;        // the driver's service ("E1G60")
    unsigned int configFlags = 0;
    bool linked = true;          // "Linked" of the device interface's Control key
    NetworkIpSettings ip;
};

// An Intel PRO/1000 adapter on PCI with a static address; `device` tells the
// instance ids of several such adapters apart.
NetworkAdapterSpec PciAdapter(const std::wstring& guid, const std::wstring& name, const std::wstring& classIndex,
                              unsigned int device = 0);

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

    // The base keys of an installation without adapters, with the subkeys
    // that Windows keeps beside the adapters' own ("Descriptions" below the
    // network key, "Properties" below the class key).
    NetworkRegistryFixture();
    explicit NetworkRegistryFixture(const std::vector<NetworkAdapterSpec>& adapters);

    NetworkRegistryFixture(const NetworkRegistryFixture&) = delete;
    NetworkRegistryFixture& operator=(const NetworkRegistryFixture&) = delete;

    // Writes the adapter's connection, class entry, device, device interface,
    // TCP/IP adapter and interface, and NetBT interface keys.
    void AddAdapter(const NetworkAdapterSpec& adapter);

    // Single keys and values below the root; keys are created as needed.
    void CreateKey(const std::wstring& path);
    // The key with everything below it.
    void DeleteKey(const std::wstring& path);
    bool HasKey(const std::wstring& path) const;
    void SetString(const std::wstring& path, const std::wstring& name, const std::wstring& text,
                   DWORD type = REG_SZ);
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
    scratch_key_t scratch_{HKEY_CURRENT_USER};
};

// REG_MULTI_SZ data: each string with its NUL, then the closing NUL.
bytes_t MultiStringBytes(const std::vector<std::wstring>& strings);

}  // namespace test
