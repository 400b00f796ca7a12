#include "registry/records.h"

#include "framework/exc/exc_base.h"

namespace registry {
namespace {

boost::shared_ptr<IRegistryKey> OpenRecordKey(const boost::shared_ptr<IRegistryKey>& root,
                                              const boost::shared_ptr<CRegistryKey>& path)
{
    if (!root)
        throw exc::runtime_exc_t("ArgumentNull: root");
    if (!path)
        throw exc::runtime_exc_t("ArgumentNull: path");
    return root->TryOpenSubKey(path->ToString());
}

// A value that cannot be read leaves the Get operation's empty result, which
// is what the field should then hold.
void ReadField(IRegistryKey& key, string_value_t& field)
{
    bool found = false;
    field.Set(key.GetString(field.GetName(), &found));
}

void ReadField(IRegistryKey& key, dword_value_t& field)
{
    bool found = false;
    field.Set(key.GetDword(field.GetName(), &found));
}

void ReadField(IRegistryKey& key, multi_string_value_t& field)
{
    bool found = false;
    field.Set(key.GetMultiString(field.GetName(), &found));
}

void WriteField(IRegistryKey& key, const string_value_t& field)
{
    key.SetString(field.GetName(), field.Get());
}

void WriteField(IRegistryKey& key, const dword_value_t& field)
{
    key.SetDword(field.GetName(), field.Get());
}

void WriteField(IRegistryKey& key, const multi_string_value_t& field)
{
    key.SetMultiString(field.GetName(), field.Get());
}

template <typename... Fields>
bool LoadFields(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path,
                Fields&... fields)
{
    const auto key = OpenRecordKey(root, path);
    if (!key)
        return false;
    (ReadField(*key, fields), ...);
    return true;
}

template <typename... Fields>
bool SaveFields(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path,
                const Fields&... fields)
{
    const auto key = OpenRecordKey(root, path);
    if (!key)
        return false;
    (WriteField(*key, fields), ...);
    return true;
}

}  // namespace

bool CRegistryClass::Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path)
{
    return SaveFields(root, path, DeviceInstanceId, MatchingDeviceId, ComponentId, DriverDesc, NetCfgInstanceId);
}

bool CRegistryClass::Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path)
{
    return LoadFields(root, path, DeviceInstanceId, MatchingDeviceId, ComponentId, DriverDesc, NetCfgInstanceId);
}

bool CRegistryDevice::Save(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path)
{
    return SaveFields(root, path, DeviceDesc, Class, ClassGUID, Service, ConfigFlags);
}

bool CRegistryDevice::Load(const boost::shared_ptr<IRegistryKey>& root, const boost::shared_ptr<CRegistryKey>& path)
{
    return LoadFields(root, path, DeviceDesc, Class, ClassGUID, Service, ConfigFlags);
}

bool CRegistryDeviceClass::Save(const boost::shared_ptr<IRegistryKey>& root,
                                const boost::shared_ptr<CRegistryKey>& path)
{
    return SaveFields(root, path, DeviceInstance, Linked);
}

bool CRegistryDeviceClass::Load(const boost::shared_ptr<IRegistryKey>& root,
                                const boost::shared_ptr<CRegistryKey>& path)
{
    return LoadFields(root, path, DeviceInstance, Linked);
}

bool CRegistryNetworkConnection::Save(const boost::shared_ptr<IRegistryKey>& root,
                                      const boost::shared_ptr<CRegistryKey>& path)
{
    return SaveFields(root, path, Name, PnpInstanceID);
}

bool CRegistryNetworkConnection::Load(const boost::shared_ptr<IRegistryKey>& root,
                                      const boost::shared_ptr<CRegistryKey>& path)
{
    return LoadFields(root, path, Name, PnpInstanceID);
}

boost::shared_ptr<CRegistryTcpipAdapter> CRegistryTcpipAdapter::Create()
{
    return boost::shared_ptr<CRegistryTcpipAdapter>(new CRegistryTcpipAdapter());
}

bool CRegistryTcpipAdapter::Save(const boost::shared_ptr<IRegistryKey>& root,
                                 const boost::shared_ptr<CRegistryKey>& path)
{
    return SaveFields(root, path, IpConfig);
}

bool CRegistryTcpipAdapter::Load(const boost::shared_ptr<IRegistryKey>& root,
                                 const boost::shared_ptr<CRegistryKey>& path)
{
    return LoadFields(root, path, IpConfig);
}

bool CRegistryTcpipInterface::Save(const boost::shared_ptr<IRegistryKey>& root,
                                   const boost::shared_ptr<CRegistryKey>& path)
{
    return SaveFields(root, path, EnableDHCP, NameServer, DefaultGateway, IPAddress, SubnetMask);
}

bool CRegistryTcpipInterface::Load(const boost::shared_ptr<IRegistryKey>& root,
                                   const boost::shared_ptr<CRegistryKey>& path)
{
    return LoadFields(root, path, EnableDHCP, NameServer, DefaultGateway, IPAddress, SubnetMask);
}

boost::shared_ptr<CRegistryNetbtInterface> CRegistryNetbtInterface::Create()
{
    return boost::shared_ptr<CRegistryNetbtInterface>(new CRegistryNetbtInterface());
}

bool CRegistryNetbtInterface::Save(const boost::shared_ptr<IRegistryKey>& root,
                                   const boost::shared_ptr<CRegistryKey>& path)
{
    return SaveFields(root, path, NameServerList);
}

bool CRegistryNetbtInterface::Load(const boost::shared_ptr<IRegistryKey>& root,
                                   const boost::shared_ptr<CRegistryKey>& path)
{
    return LoadFields(root, path, NameServerList);
}

}  // namespace registry
