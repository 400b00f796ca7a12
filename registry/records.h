#pragma once
// The records of the network model, each mirroring the values of one registry
// key of the Windows network configuration. Fields are named after their
// registry values. Loading a value that is missing or of another type gives
// empty text, an empty list or 0; loading from a key that does not open
// changes nothing. Save writes into an existing key only and ignores failed
// writes. Both throw "ArgumentNull: root" or "ArgumentNull: path" for an
// empty pointer.

#include "registry/registry_serialize.h"
#include "registry/registry_value.h"

#include <boost/shared_ptr.hpp>

namespace registry {

// Control\Class\{4d36e972-...}\NNNN: the class entry of one adapter.
class CRegistryClass : public IRegistrySerialize {
public:
    bool Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;
    bool Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;

    string_value_t DeviceInstanceId{L"DeviceInstanceId"};
    string_value_t MatchingDeviceId{L"MatchingDeviceId"};
    string_value_t ComponentId{L"ComponentId"};
    string_value_t DriverDesc{L"DriverDesc"};
    string_value_t NetCfgInstanceId{L"NetCfgInstanceId"};
};

// Enum\<PnP instance id>: the Plug and Play device.
class CRegistryDevice : public IRegistrySerialize {
public:
    bool Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;
    bool Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;

    string_value_t DeviceDesc{L"DeviceDesc"};
    string_value_t Class{L"Class"};
    string_value_t ClassGUID{L"ClassGUID"};
    string_value_t Service{L"Service"};
    dword_value_t ConfigFlags{L"ConfigFlags"};
};

// The device-interface entry below Control\DeviceClasses\{ad498944-...}. In
// the registry its two values live in two keys, so the device-class lookup
// fills it itself; Load and Save work on one key.
class CRegistryDeviceClass : public IRegistrySerialize {
public:
    bool Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;
    bool Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;

    string_value_t DeviceInstance{L"DeviceInstance"};
    dword_value_t Linked{L"Linked"};
};

// Control\Network\{4d36e972-...}\{connection}\Connection. "Name" is the name
// netsh knows the adapter by; "PnpInstanceID" leads to the device.
class CRegistryNetworkConnection : public IRegistrySerialize {
public:
    bool Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;
    bool Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;

    string_value_t Name{L"Name"};
    string_value_t PnpInstanceID{L"PnpInstanceID"};
};

// Services\Tcpip\Parameters\Adapters\{adapter}. Each "IpConfig" entry is the
// path of a TCP/IP interface key relative to Services.
class CRegistryTcpipAdapter : public IRegistrySerialize {
public:
    static boost::shared_ptr<CRegistryTcpipAdapter> Create();

    bool Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;
    bool Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;

    multi_string_value_t IpConfig{L"IpConfig"};
};

// Services\Tcpip\Parameters\Interfaces\{connection}.
class CRegistryTcpipInterface : public IRegistrySerialize {
public:
    bool Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;
    bool Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;

    dword_value_t EnableDHCP{L"EnableDHCP"};
    multi_string_value_t DefaultGateway{L"DefaultGateway"};
    multi_string_value_t IPAddress{L"IPAddress"};
    string_value_t NameServer{L"NameServer"};
    multi_string_value_t SubnetMask{L"SubnetMask"};
};

// Services\NetBT\Parameters\Interfaces\Tcpip_{connection}.
class CRegistryNetbtInterface : public IRegistrySerialize {
public:
    static boost::shared_ptr<CRegistryNetbtInterface> Create();

    bool Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;
    bool Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path) override;

    multi_string_value_t NameServerList{L"NameServerList"};
};

}  // namespace registry
