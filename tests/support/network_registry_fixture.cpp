#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace test {
namespace {

const wchar_t kAdapterClass[] = L"{4D36E972-E325-11CE-BFC1-08002BE10318}";
const wchar_t kAdapterClassLower[] = L"{4d36e972-e325-11ce-bfc1-08002be10318}";
const wchar_t kInterfaceClass[] = L"{ad498944-762f-11d0-8dcb-00c04fc3358c}";

std::wstring FourHexDigits(unsigned int value)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (int shift = 12; shift >= 0; shift -= 4)
        text += kDigits[(value >> shift) & 0xF];
    return text;
}

}  // namespace

NetworkAdapterSpec PciAdapter(const std::wstring& guid, const std::wstring& name, const std::wstring& classIndex,
                              unsigned int device)
{
    NetworkAdapterSpec adapter;
    adapter.guid = guid;
    adapter.name = name;
    adapter.pnpInstanceId = L"PCI\\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01\\4&3AD87E0A&0&" + FourHexDigits(device);
    adapter.classIndex = classIndex;
    adapter.description = L"Intel(R) PRO/1000 MT Network Connection";
    adapter.componentId = L"pci\\ven_8086&dev_100f";
    adapter.service = L"E1G60";
    adapter.ip.addresses = {L"192.168.10." + std::to_wstring(10 + device)};
    adapter.ip.masks = {L"255.255.255.0"};
    adapter.ip.gateways = {L"192.168.10.1"};
    adapter.ip.nameServers = L"192.168.10.2,192.168.10.3";
    adapter.ip.winsServers = {L"192.168.10.4"};
    return adapter;
}

std::wstring NetworkRegistryFixture::NetworkPath()
{
    return std::wstring(L"Control\\Network\\") + kAdapterClass;
}

std::wstring NetworkRegistryFixture::ConnectionPath(const std::wstring& guid)
{
    return NetworkPath() + L"\\" + guid + L"\\Connection";
}

std::wstring NetworkRegistryFixture::ClassPath()
{
    return std::wstring(L"Control\\Class\\") + kAdapterClass;
}

std::wstring NetworkRegistryFixture::ClassEntryPath(const std::wstring& classIndex)
{
    return ClassPath() + L"\\" + classIndex;
}

std::wstring NetworkRegistryFixture::EnumPath(const std::wstring& pnpInstanceId)
{
    return L"Enum\\" + pnpInstanceId;
}

std::wstring NetworkRegistryFixture::DeviceClassesPath()
{
    return std::wstring(L"Control\\DeviceClasses\\") + kInterfaceClass;
}

// Windows names the interface key after the device's symbolic link:
// "##?#" + the instance id with "\" as "#" + "#" + the interface class.
std::wstring NetworkRegistryFixture::DeviceInterfacePath(const std::wstring& pnpInstanceId)
{
    std::wstring link = pnpInstanceId;
    std::replace(link.begin(), link.end(), L'\\', L'#');
    return DeviceClassesPath() + L"\\##?#" + link + L"#" + kInterfaceClass;
}

std::wstring NetworkRegistryFixture::DeviceInterfaceControlPath(const std::wstring& pnpInstanceId,
                                                                const std::wstring& guid)
{
    return DeviceInterfacePath(pnpInstanceId) + L"\\#" + guid + L"\\Control";
}

std::wstring NetworkRegistryFixture::TcpipAdaptersPath()
{
    return L"Services\\Tcpip\\Parameters\\Adapters";
}

std::wstring NetworkRegistryFixture::TcpipAdapterPath(const std::wstring& guid)
{
    return TcpipAdaptersPath() + L"\\" + guid;
}

std::wstring NetworkRegistryFixture::TcpipInterfacesPath()
{
    return L"Services\\Tcpip\\Parameters\\Interfaces";
}

std::wstring NetworkRegistryFixture::TcpipInterfacePath(const std::wstring& guid)
{
    return TcpipInterfacesPath() + L"\\" + guid;
}

std::wstring NetworkRegistryFixture::NetbtInterfacesPath()
{
    return L"Services\\NetBT\\Parameters\\Interfaces";
}

std::wstring NetworkRegistryFixture::NetbtInterfacePath(const std::wstring& guid)
{
    return NetbtInterfacesPath() + L"\\Tcpip_" + guid;
}

NetworkRegistryFixture::NetworkRegistryFixture()
{
    CreateKey(NetworkPath() + L"\\Descriptions");
    SetString(ClassPath(), L"Class", L"Net");
    CreateKey(ClassPath() + L"\\Properties");
    CreateKey(DeviceClassesPath());
    CreateKey(TcpipAdaptersPath());
    CreateKey(TcpipInterfacesPath());
    CreateKey(NetbtInterfacesPath());
}

NetworkRegistryFixture::NetworkRegistryFixture(const std::vector<NetworkAdapterSpec>& adapters)
    : NetworkRegistryFixture()
{
    for (const NetworkAdapterSpec& adapter : adapters)
        AddAdapter(adapter);
}

void NetworkRegistryFixture::AddAdapter(const NetworkAdapterSpec& adapter)
{
    const std::wstring connection = ConnectionPath(adapter.guid);
    SetString(connection, L"Name", adapter.name);
    SetString(connection, L"PnpInstanceID", adapter.pnpInstanceId);
    SetDword(connection, L"MediaSubType", 1);

    const std::wstring classEntry = ClassEntryPath(adapter.classIndex);
    SetString(classEntry, L"DriverDesc", adapter.description);
    SetString(classEntry, L"NetCfgInstanceId", adapter.guid);
    SetString(classEntry, L"ComponentId", adapter.componentId);
    SetString(classEntry, L"MatchingDeviceId", adapter.componentId);
    SetString(classEntry, L"DeviceInstanceID", adapter.pnpInstanceId);

    const std::wstring device = EnumPath(adapter.pnpInstanceId);
    SetString(device, L"DeviceDesc", adapter.description);
    SetString(device, L"Class", L"Net");
    SetString(device, L"ClassGUID", kAdapterClassLower);
    SetString(device, L"Service", adapter.service);
    SetDword(device, L"ConfigFlags", adapter.configFlags);

    SetString(DeviceInterfacePath(adapter.pnpInstanceId), L"DeviceInstance", adapter.pnpInstanceId);
    SetDword(DeviceInterfaceControlPath(adapter.pnpInstanceId, adapter.guid), L"Linked", adapter.linked ? 1 : 0);

    const std::wstring tcpipAdapter = TcpipAdapterPath(adapter.guid);
    SetMultiString(tcpipAdapter, L"IpConfig", {L"Tcpip\\Parameters\\Interfaces\\" + adapter.guid});
    SetDword(tcpipAdapter, L"NumInterfaces", 1);

    const std::wstring tcpipInterface = TcpipInterfacePath(adapter.guid);
    SetDword(tcpipInterface, L"EnableDHCP", adapter.ip.dhcp ? 1 : 0);
    SetMultiString(tcpipInterface, L"IPAddress", adapter.ip.addresses);
    SetMultiString(tcpipInterface, L"SubnetMask", adapter.ip.masks);
    SetMultiString(tcpipInterface, L"DefaultGateway", adapter.ip.gateways);
    SetString(tcpipInterface, L"NameServer", adapter.ip.nameServers);

    SetMultiString(NetbtInterfacePath(adapter.guid), L"NameServerList", adapter.ip.winsServers);
}

void NetworkRegistryFixture::CreateKey(const std::wstring& path)
{
    scratch_.CreateChild(path);
}

void NetworkRegistryFixture::DeleteKey(const std::wstring& path)
{
    scratch_.DeleteTree(path);
}

bool NetworkRegistryFixture::HasKey(const std::wstring& path) const
{
    return scratch_.HasChild(path);
}

void NetworkRegistryFixture::SetString(const std::wstring& path, const std::wstring& name, const std::wstring& text,
                                       DWORD type)
{
    SetRaw(path, name, type, WideBytes(text + L'\0'));
}

void NetworkRegistryFixture::SetMultiString(const std::wstring& path, const std::wstring& name,
                                            const std::vector<std::wstring>& strings)
{
    SetRaw(path, name, REG_MULTI_SZ, MultiStringBytes(strings));
}

void NetworkRegistryFixture::SetDword(const std::wstring& path, const std::wstring& name, DWORD value)
{
    SetRaw(path, name, REG_DWORD, NumberBytes(value));
}

void NetworkRegistryFixture::SetRaw(const std::wstring& path, const std::wstring& name, DWORD type,
                                    const bytes_t& data)
{
    CreateKey(path);
    scratch_.Put(name, type, data, path);
}

void NetworkRegistryFixture::DeleteValue(const std::wstring& path, const std::wstring& name)
{
    scratch_.DeleteValue(name, path);
}

std::pair<DWORD, bytes_t> NetworkRegistryFixture::Raw(const std::wstring& path, const std::wstring& name) const
{
    return scratch_.Raw(name, path);
}

boost::shared_ptr<win::win_reg_key_t> NetworkRegistryFixture::OpenRoot(REGSAM access) const
{
    return boost::make_shared<win::win_reg_key_t>(scratch_.Open(access));
}

bytes_t MultiStringBytes(const std::vector<std::wstring>& strings)
{
    std::wstring data;
    for (const std::wstring& text : strings) {
        data += text;
        data += L'\0';
    }
    if (strings.empty())
        data += L'\0';
    data += L'\0';
    return WideBytes(data);
}

}  // namespace test
