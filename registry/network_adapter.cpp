#include "registry/network_adapter.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/uuid_text.h"
#include "registry/collections.h"
#include "registry/registry_path.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>

namespace registry {
namespace {

template <typename T>
const boost::shared_ptr<T>& Required(const boost::shared_ptr<T>& record, const char* name)
{
    if (!record)
        throw exc::runtime_exc_t(std::string("ArgumentNull: ") + name);
    return record;
}

}  // namespace

CRegistryNetworkInterface::CRegistryNetworkInterface(const GUID& id,
                                                     const boost::shared_ptr<CRegistryTcpipInterface>& tcpip,
                                                     const boost::shared_ptr<CRegistryNetbtInterface>& netbt)
    : guid_(id), tcpip_(Required(tcpip, "tcpip")), netbt_(Required(netbt, "netbt"))
{
}

std::vector<std::wstring> CRegistryNetworkInterface::GetNameServers() const
{
    std::vector<std::wstring> servers;
    boost::algorithm::split(servers, tcpip_->NameServer.Get(), boost::algorithm::is_any_of(L","),
                            boost::algorithm::token_compress_on);
    return servers;
}

CRegistryNetworkAdapter::CRegistryNetworkAdapter(const GUID& id, const boost::shared_ptr<IRegistryKey>& root,
                                                 const boost::shared_ptr<CRegistryDevice>& device,
                                                 const boost::shared_ptr<CRegistryDeviceClass>& deviceClass,
                                                 const boost::shared_ptr<CRegistryNetworkConnection>& connection,
                                                 const boost::shared_ptr<CRegistryTcpipAdapter>& adapter,
                                                 std::int32_t pciSlotNumber, std::int32_t instanceIndex,
                                                 const std::wstring& pnpInstanceId)
    : CRegistryMachineKey(root),
      guid_(id),
      instanceIndex_(instanceIndex),
      pciSlotNumber_(pciSlotNumber),
      pnpInstanceId_(pnpInstanceId),
      device_(Required(device, "device")),
      deviceClass_(Required(deviceClass, "devClass")),
      connection_(Required(connection, "connection")),
      adapter_(Required(adapter, "adapter"))
{
}

std::wstring CRegistryNetworkAdapter::GetPnpInstanceId() const
{
    const std::wstring& own = connection_->PnpInstanceID.Get();
    return own.empty() ? pnpInstanceId_ : own;
}

std::int32_t CRegistryNetworkAdapter::GetInstanceIndex() const
{
    return instanceIndex_;
}

GUID CRegistryNetworkAdapter::GetGuid() const
{
    return guid_;
}

std::wstring CRegistryNetworkAdapter::GetConnectionName() const
{
    return connection_->Name.Get();
}

std::int32_t CRegistryNetworkAdapter::GetPciSlotNumber() const
{
    return pciSlotNumber_;
}

std::wstring CRegistryNetworkAdapter::GetDescription() const
{
    const std::wstring& text = device_->DeviceDesc.Get();
    const std::size_t separator = text.rfind(L';');
    return separator == std::wstring::npos ? text : text.substr(separator + 1);
}

std::wstring CRegistryNetworkAdapter::GetClass() const
{
    return device_->Class.Get();
}

GUID CRegistryNetworkAdapter::GetClassGuid() const
{
    GUID id;
    strings::UuidFromString(device_->ClassGUID.Get(), id);
    return id;
}

bool CRegistryNetworkAdapter::IsLinked() const
{
    return deviceClass_->Linked.Get() != 0;
}

unsigned int CRegistryNetworkAdapter::GetConfigFlags() const
{
    return device_->ConfigFlags.Get();
}

network_interfaces_t CRegistryNetworkAdapter::GetInterfaces() const
{
    network_interfaces_t interfaces;
    for (const std::wstring& ipConfig : adapter_->IpConfig.Get()) {
        if (const auto found = FindIpConfigInterface(root_, ipConfig))
            interfaces.push_back(found);
    }
    return interfaces;
}

boost::shared_ptr<CRegistryNetworkInterface> CRegistryNetworkAdapter::GetInterface(const GUID& id) const
{
    return FindInterfaceByGuid(root_, id);
}

GUID IpConfigInterfaceGuid(const std::wstring& ipConfig)
{
    const auto last = CRegistryKey::Last(boost::make_shared<CRegistryKey>(ipConfig));
    GUID id;
    strings::UuidFromString(last->ToString(), id);
    return id;
}

boost::shared_ptr<CRegistryNetworkInterface> FindIpConfigInterface(const boost::shared_ptr<IRegistryKey>& root,
                                                                   const std::wstring& ipConfig)
{
    const GUID id = IpConfigInterfaceGuid(ipConfig);
    const auto tcpip = CRegistryTcpipInterfaces::Create(root)->FindByIpConfig(ipConfig);
    const auto netbt = CRegistryNetbtInterfaces(root).Find(id);
    if (!tcpip || !netbt)
        return boost::shared_ptr<CRegistryNetworkInterface>();
    return boost::make_shared<CRegistryNetworkInterface>(id, tcpip, netbt);
}

boost::shared_ptr<CRegistryNetworkInterface> FindInterfaceByGuid(const boost::shared_ptr<IRegistryKey>& root,
                                                                 const GUID& id)
{
    const auto tcpip = CRegistryTcpipInterfaces::Create(root)->Find(id);
    const auto netbt = CRegistryNetbtInterfaces(root).Find(id);
    if (!tcpip || !netbt)
        return boost::shared_ptr<CRegistryNetworkInterface>();
    return boost::make_shared<CRegistryNetworkInterface>(id, tcpip, netbt);
}

}  // namespace registry
