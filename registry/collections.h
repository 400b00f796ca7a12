#pragma once
// The collections that find and load the network records below the model's
// root. Every call reads the registry afresh.
//
// Enumerations list the subkeys of a fixed key that pass a name filter and
// load one record per subkey; a missing base key throws
// "ArgumentNull: registry". Lookups build one path and give an empty pointer
// when nothing is there.

#include "registry/guid_map.h"
#include "registry/machine_key.h"
#include "registry/records.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

namespace registry {

// Class entries by their "NetCfgInstanceId" in lower case.
using class_entries_t = std::map<std::wstring, boost::shared_ptr<CRegistryClass>>;

// Control\Class\{4d36e972-...}
class CRegistryClasses : public CRegistryMachineKey {
public:
    using CRegistryMachineKey::CRegistryMachineKey;

    // Every numbered class entry with an id, read once; where two name the
    // same connection, the first in enumeration order, as the search finds.
    class_entries_t GetAllByNetCfgInstanceId();

    // The first numbered class entry, in enumeration order, whose
    // "NetCfgInstanceId" names the connection, compared without case.
    boost::shared_ptr<CRegistryClass> FindByNetCfgInstanceId(const GUID& connection);
};

// The entry of the connection; empty when there is none.
boost::shared_ptr<CRegistryClass> FindClassEntry(const class_entries_t& entries, const GUID& connection);

// Control\DeviceClasses\{ad498944-...}
class CRegistryDeviceClasses : public CRegistryMachineKey {
public:
    using CRegistryMachineKey::CRegistryMachineKey;

    // Empty when the device's interface key is missing or has no
    // "DeviceInstance". A record with empty fields when the interface is not
    // linked for this connection or belongs to another device. An empty
    // `pnpInstanceId` throws "ArgumentNull: pnpInstanceId".
    boost::shared_ptr<CRegistryDeviceClass> Find(const std::wstring& pnpInstanceId, const GUID& connection);

    // ##?#<instance id with "\" as "#">#{ad498944-...}
    static std::wstring InterfaceName(const std::wstring& pnpInstanceId);
};

// Enum
class CRegistryDevices : public CRegistryMachineKey {
public:
    using CRegistryMachineKey::CRegistryMachineKey;

    // An empty id loads the Enum key itself.
    boost::shared_ptr<CRegistryDevice> Find(const std::wstring& pnpInstanceId);
};

// Control\Network\{4d36e972-...}
class CRegistryNetworkConnections : public CRegistryMachineKey {
public:
    using CRegistryMachineKey::CRegistryMachineKey;

    // Subkeys named by a braced version-4 GUID that have a Connection key.
    guid_map_t<CRegistryNetworkConnection> GetAll();
};

// Services\Tcpip\Parameters\Adapters
class CRegistryTcpipAdapters : public CRegistryMachineKey {
public:
    static boost::shared_ptr<CRegistryTcpipAdapters> Create(const boost::shared_ptr<IRegistryKey>& root);

    // Subkeys named by a braced version-4 GUID.
    guid_map_t<CRegistryTcpipAdapter> GetAll();

    const std::wstring& GetBasePath() const { return basePath_; }

private:
    CRegistryTcpipAdapters(const boost::shared_ptr<IRegistryKey>& root, const std::wstring& basePath);

    std::wstring basePath_;
};

// Services\Tcpip\Parameters\Interfaces
class CRegistryTcpipInterfaces : public CRegistryMachineKey {
public:
    static boost::shared_ptr<CRegistryTcpipInterfaces> Create(const boost::shared_ptr<IRegistryKey>& root);

    boost::shared_ptr<CRegistryTcpipInterface> Find(const GUID& connection);
    // `ipConfig` is one "IpConfig" entry of a TCP/IP adapter: a path below
    // Services.
    boost::shared_ptr<CRegistryTcpipInterface> FindByIpConfig(const std::wstring& ipConfig);

    const std::wstring& GetBasePath() const { return basePath_; }

private:
    CRegistryTcpipInterfaces(const boost::shared_ptr<IRegistryKey>& root, const std::wstring& basePath);

    std::wstring basePath_;
};

// Services\NetBT\Parameters\Interfaces
class CRegistryNetbtInterfaces : public CRegistryMachineKey {
public:
    using CRegistryMachineKey::CRegistryMachineKey;

    boost::shared_ptr<CRegistryNetbtInterface> Find(const GUID& connection);
};

}  // namespace registry
