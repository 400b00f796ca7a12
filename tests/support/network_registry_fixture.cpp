/*
 * Builds the registry layout of a network configuration below a scratch key. Static helpers spell
 * every path relative to the root. The constructors write the base keys first and then each
 * adapter. Every value write goes through SetRaw, which creates the key before it puts the value
 * into scratch_. AddAdapter writes five groups of keys per adapter. AddNanoAdapter leaves out the
 * connection and the device interface, and instead puts the first static address and gateway into
 * the Nsi store, whose value names join the NET_LUID and the address in hex. Free helpers turn
 * strings, lists and dotted addresses into the bytes and hex text the registry holds.
 */
#include "support/network_registry_fixture.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace test {
namespace {

// Two spellings of one class GUID: upper case for the key names below Control\Class and
// Control\Network, lower case for the device's ClassGUID and Driver values.
const wchar_t kAdapterClass[] = L"{4D36E972-E325-11CE-BFC1-08002BE10318}";
const wchar_t kAdapterClassLower[] = L"{4d36e972-e325-11ce-bfc1-08002be10318}";
const wchar_t kInterfaceClass[] = L"{ad498944-762f-11d0-8dcb-00c04fc3358c}";
const wchar_t kNsiModule[] = L"Control\\Nsi\\{eb004a00-9b1a-11d4-9123-0050047759bc}";

// Sizes of the store's data as Windows writes them; only byte 16 of an
// address entry (its prefix length) matters here.
const std::size_t kNsiAddressDataSize = 48;
// A route entry is all zero bytes of this size; only its value name carries data.
const std::size_t kNsiRouteDataSize = 36;

// Emits bits 15 down to 0 as four upper-case hex digits, most significant first, so 0x88 gives
// "0088"; higher bits are dropped.
std::wstring FourHexDigits(unsigned int value)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (int shift = 12; shift >= 0; shift -= 4)
        text += kDigits[(value >> shift) & 0xF];
    return text;
}

std::wstring HexByte(unsigned int value)
{
    // Keeps only the low byte and its last two digits: 0x1234 gives "0034", then "34".
    return FourHexDigits(value & 0xFF).substr(2);
}

// The 8 bytes of a NET_LUID of an Ethernet interface (type 6) in hex: 3
// reserved bytes, the 24-bit index and the 16-bit type, little-endian.
std::wstring NetLuidHex(DWORD netLuidIndex)
{
    // For index 0x8001 this gives "000000" + "01" + "80" + "00" + "0600" = "0000000180000600",
    // always 16 characters.
    return L"000000" + HexByte(netLuidIndex) + HexByte(netLuidIndex >> 8) + HexByte(netLuidIndex >> 16) + L"0600";
}

// An instance id without its instance: "PCI\\VEN_8086&DEV_100F&...".
std::wstring DeviceId(const std::wstring& pnpInstanceId)
{
    // Cuts at the last backslash, so
    // "PCI\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01\4&3AD87E0A&0&0088" gives
    // "PCI\VEN_8086&DEV_100F&SUBSYS_075015AD&REV_01"; without a backslash rfind gives npos and the
    // whole id is kept.
    return pnpInstanceId.substr(0, pnpInstanceId.rfind(L'\\'));
}

}  // namespace

const wchar_t kHyperVNetworkDevice[] = L"{f8615163-df3e-46c5-913f-f2d2f965ed0e}";

std::wstring Numbered(const wchar_t* pattern, unsigned i)
{
    // The buffer holds 48 wide characters including the NUL, which is why the filled pattern is
    // limited to 47.
    wchar_t text[48];
    std::swprintf(text, sizeof text / sizeof text[0], pattern, i);
    return text;
}

NetworkAdapterSpec PciAdapter(const std::wstring& guid, const std::wstring& name, const std::wstring& classIndex,
                              unsigned int device)
{
    NetworkAdapterSpec adapter;
    adapter.guid = guid;
    adapter.name = name;
    // The device number becomes the last four hex digits of the instance id, so device 0x88 ends
    // in "&0&0088"; the address below adds it in decimal, so device 3 gets 192.168.10.13.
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

NetworkAdapterSpec HyperVAdapter(const std::wstring& guid, const std::wstring& name, const std::wstring& classIndex,
                                 const std::wstring& instanceGuid)
{
    NetworkAdapterSpec adapter;
    adapter.guid = guid;
    adapter.name = name;
    // The instance guid follows the VMBUS device id as the instance part of the id.
    adapter.pnpInstanceId = std::wstring(L"VMBUS\\") + kHyperVNetworkDevice + L"\\" + instanceGuid;
    adapter.classIndex = classIndex;
    adapter.description = L"Microsoft Hyper-V Network Adapter";
    adapter.deviceDesc = L"@wnetvsc.inf,%netvsc.devicedesc%;Microsoft Hyper-V Network Adapter";
    adapter.componentId = std::wstring(L"vmbus\\") + kHyperVNetworkDevice;
    adapter.service = L"netvsc";
    adapter.ip.dhcp = true;
    return adapter;
}

NetworkAdapterSpec NanoAdapter(const std::wstring& guid, const std::wstring& classIndex,
                               const std::wstring& instanceGuid, DWORD netLuidIndex)
{
    // Starts from the Hyper-V spec with an empty name, because AddNanoAdapter writes no
    // connection, then replaces DHCP with a static setup.
    NetworkAdapterSpec adapter = HyperVAdapter(guid, std::wstring(), classIndex, instanceGuid);
    adapter.netLuidIndex = netLuidIndex;
    const std::wstring network = L"192.168." + std::to_wstring(netLuidIndex & 0xFF) + L".";
    adapter.ip.dhcp = false;
    adapter.ip.addresses = {network + L"10"};
    adapter.ip.masks = {L"255.255.255.0"};
    adapter.ip.gateways = {network + L"1"};
    adapter.ip.nameServers = network + L"2";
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
    // Example: "PCI\VEN_8086&...\4&...&0088" becomes
    // "...\##?#PCI#VEN_8086&...#4&...&0088#{ad498944-...}".
    return DeviceClassesPath() + L"\\##?#" + link + L"#" + kInterfaceClass;
}

std::wstring NetworkRegistryFixture::DeviceInterfaceControlPath(const std::wstring& pnpInstanceId,
                                                                const std::wstring& guid)
{
    // The interface's reference key is "#" plus the adapter GUID; its Control subkey holds
    // "Linked".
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
    // NetBT names each interface key "Tcpip_" plus the adapter GUID.
    return NetbtInterfacesPath() + L"\\Tcpip_" + guid;
}

std::wstring NetworkRegistryFixture::DeviceParametersPath(const std::wstring& pnpInstanceId)
{
    return EnumPath(pnpInstanceId) + L"\\Device Parameters";
}

std::wstring NetworkRegistryFixture::DriverKey(const std::wstring& classIndex)
{
    // This is the text stored in the instance's "Driver" value, not a path below the root, so it
    // has no "Control\Class" prefix.
    return std::wstring(kAdapterClassLower) + L"\\" + classIndex;
}

std::wstring NetworkRegistryFixture::NsiAddressesPath()
{
    return std::wstring(kNsiModule) + L"\\10";
}

std::wstring NetworkRegistryFixture::NsiRoutesPath()
{
    return std::wstring(kNsiModule) + L"\\16";
}

std::wstring NetworkRegistryFixture::NsiAddressName(DWORD netLuidIndex, const std::wstring& address)
{
    return NetLuidHex(netLuidIndex) + Ipv4Hex(address);
}

// The route's destination 0.0.0.0/0 and the fields around the NET_LUID are
// zeros here.
std::wstring NetworkRegistryFixture::NsiRouteName(DWORD netLuidIndex, const std::wstring& nextHop)
{
    // 48 zeros, the 16-character NET_LUID at 48 to 63, 16 zeros at 64 to 79 and the 8-character
    // next hop at 80 to 87: 88 characters in all.
    return std::wstring(48, L'0') + NetLuidHex(netLuidIndex) + std::wstring(16, L'0') + Ipv4Hex(nextHop);
}

NetworkRegistryFixture::NetworkRegistryFixture()
{
    // scratch_ keeps its default HKCU scratch key here.
    WriteBaseKeys();
}

// Unlike the other constructors, this one builds scratch_ on the given root and path instead of
// the default scratch key.
NetworkRegistryFixture::NetworkRegistryFixture(HKEY root, const std::wstring& path,
                                               const std::vector<NetworkAdapterSpec>& adapters)
    : scratch_(root, path, keep_key_t())
{
    // The base keys go first, so an empty adapter list still yields the layout of an installation
    // without adapters.
    WriteBaseKeys();
    for (const NetworkAdapterSpec& adapter : adapters)
        AddAdapter(adapter);
}

void NetworkRegistryFixture::WriteBaseKeys()
{
    // CreateKey on the subkey also brings NetworkPath into being; the same holds for ClassPath and
    // "Properties".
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
    WriteConnection(adapter);
    WriteClassEntry(adapter);
    WriteDevice(adapter);
    WriteDeviceInterface(adapter);
    // true: ordinary adapters keep their static addresses in the TCP/IP interface key.
    WriteTcpip(adapter, true);
}

void NetworkRegistryFixture::AddNanoAdapter(const NetworkAdapterSpec& adapter)
{
    // Only an unset optional throws, and it throws before anything is written; an index of 0
    // counts as given.
    if (!adapter.netLuidIndex)
        throw std::invalid_argument("a Nano adapter needs its NetLuidIndex");
    WriteClassEntry(adapter);
    WriteDevice(adapter);
    WriteTcpip(adapter, false);
    // With DHCP on, the store gets nothing and EnableDHCP is 1.
    if (adapter.ip.dhcp)
        return;
    if (!adapter.ip.addresses.empty() && !adapter.ip.masks.empty())
        AddNsiAddress(*adapter.netLuidIndex, adapter.ip.addresses.front(), MaskPrefixLength(adapter.ip.masks.front()));
    if (!adapter.ip.gateways.empty())
        AddNsiRoute(*adapter.netLuidIndex, adapter.ip.gateways.front());
}

void NetworkRegistryFixture::AddNsiAddress(DWORD netLuidIndex, const std::wstring& address, BYTE prefixLength)
{
    bytes_t data(kNsiAddressDataSize, 0);
    // Every byte but the prefix length at offset 16 stays zero.
    data[16] = prefixLength;
    SetRaw(NsiAddressesPath(), NsiAddressName(netLuidIndex, address), REG_BINARY, data);
}

void NetworkRegistryFixture::AddNsiRoute(DWORD netLuidIndex, const std::wstring& nextHop)
{
    SetRaw(NsiRoutesPath(), NsiRouteName(netLuidIndex, nextHop), REG_BINARY, bytes_t(kNsiRouteDataSize, 0));
}

void NetworkRegistryFixture::WriteConnection(const NetworkAdapterSpec& adapter)
{
    const std::wstring connection = ConnectionPath(adapter.guid);
    SetString(connection, L"Name", adapter.name);
    // Leaving this value out forces readers to find the device through the class entry's
    // "DeviceInstanceID".
    if (adapter.connectionNamesDevice)
        SetString(connection, L"PnpInstanceID", adapter.pnpInstanceId);
    SetDword(connection, L"MediaSubType", 1);
}

void NetworkRegistryFixture::WriteClassEntry(const NetworkAdapterSpec& adapter)
{
    const std::wstring classEntry = ClassEntryPath(adapter.classIndex);
    SetString(classEntry, L"DriverDesc", adapter.description);
    SetString(classEntry, L"NetCfgInstanceId", adapter.guid);
    SetString(classEntry, L"ComponentId", adapter.componentId);
    SetString(classEntry, L"MatchingDeviceId", adapter.componentId);
    SetString(classEntry, L"DeviceInstanceID", adapter.pnpInstanceId);
    // Written only when the spec sets it, so plain adapters have no "NetLuidIndex".
    if (adapter.netLuidIndex)
        SetDword(classEntry, L"NetLuidIndex", *adapter.netLuidIndex);
}

void NetworkRegistryFixture::WriteDevice(const NetworkAdapterSpec& adapter)
{
    const std::wstring device = EnumPath(adapter.pnpInstanceId);
    // An empty deviceDesc falls back to the description, so PCI adapters carry the same text in
    // both places.
    SetString(device, L"DeviceDesc", adapter.deviceDesc.empty() ? adapter.description : adapter.deviceDesc);
    SetString(device, L"Class", L"Net");
    SetString(device, L"ClassGUID", kAdapterClassLower);
    SetString(device, L"Service", adapter.service);
    SetDword(device, L"ConfigFlags", adapter.configFlags);
    SetString(device, L"Driver", DriverKey(adapter.classIndex));
    // Two hardware ids: the instance id without its instance part, and the component id.
    SetMultiString(device, L"HardwareID", {DeviceId(adapter.pnpInstanceId), adapter.componentId});
    if (adapter.uiNumber)
        SetDword(device, L"UINumber", *adapter.uiNumber);
    if (adapter.instanceIndex)
        SetDword(DeviceParametersPath(adapter.pnpInstanceId), L"InstanceIndex", *adapter.instanceIndex);
}

void NetworkRegistryFixture::WriteDeviceInterface(const NetworkAdapterSpec& adapter)
{
    SetString(DeviceInterfacePath(adapter.pnpInstanceId), L"DeviceInstance", adapter.pnpInstanceId);
    SetDword(DeviceInterfaceControlPath(adapter.pnpInstanceId, adapter.guid), L"Linked", adapter.linked ? 1 : 0);
}

void NetworkRegistryFixture::WriteTcpip(const NetworkAdapterSpec& adapter, bool withAddresses)
{
    const std::wstring tcpipAdapter = TcpipAdapterPath(adapter.guid);
    // Points the TCP/IP adapter at its interface key, spelt relative to Services.
    SetMultiString(tcpipAdapter, L"IpConfig", {L"Tcpip\\Parameters\\Interfaces\\" + adapter.guid});
    SetDword(tcpipAdapter, L"NumInterfaces", 1);

    const std::wstring tcpipInterface = TcpipInterfacePath(adapter.guid);
    SetDword(tcpipInterface, L"EnableDHCP", adapter.ip.dhcp ? 1 : 0);
    SetString(tcpipInterface, L"NameServer", adapter.ip.nameServers);
    // false for Nano adapters, whose addresses go to the Nsi store instead.
    if (withAddresses) {
        SetMultiString(tcpipInterface, L"IPAddress", adapter.ip.addresses);
        SetMultiString(tcpipInterface, L"SubnetMask", adapter.ip.masks);
        SetMultiString(tcpipInterface, L"DefaultGateway", adapter.ip.gateways);
    }

    // Written for every adapter; an empty WINS list still yields valid REG_MULTI_SZ data.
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
    // The terminating NUL is added so the stored data includes it, as REG_SZ data written by
    // Windows does.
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

void NetworkRegistryFixture::SetRaw(const std::wstring& path, const std::wstring& name, DWORD type, const bytes_t& data)
{
    // Creating the key first lets any value go to a path that does not exist yet; scratch_.Put
    // takes the value name first and the path last.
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
    // Wraps the key from scratch_.Open in a shared pointer; access defaults to kReadAccess, the
    // service's read-only 64-bit view.
    return boost::make_shared<win::win_reg_key_t>(scratch_.Open(access));
}

bytes_t MultiStringBytes(const std::vector<std::wstring>& strings)
{
    std::wstring data;
    for (const std::wstring& text : strings) {
        data += text;
        data += L'\0';
    }
    // {"a", "b"} gives "a\0b\0\0"; an empty list gives "\0\0", an empty string followed by the
    // closing NUL.
    if (strings.empty())
        data += L'\0';
    data += L'\0';
    return WideBytes(data);
}

std::wstring Ipv4Hex(const std::wstring& dotted)
{
    std::vector<std::wstring> octets;
    // "1.2.3" yields three parts and throws; an empty part such as in "1..2.3" makes stoul throw
    // std::invalid_argument.
    boost::algorithm::split(octets, dotted, boost::algorithm::is_any_of(L"."));
    if (octets.size() != 4)
        throw std::invalid_argument("not a dotted IPv4 address");
    std::wstring hex;
    for (const std::wstring& octet : octets) {
        const unsigned long value = std::stoul(octet);
        if (value > 255)
            throw std::invalid_argument("not a dotted IPv4 address");
        hex += HexByte(value);
    }
    return hex;
}

BYTE MaskPrefixLength(const std::wstring& mask)
{
    const std::wstring hex = Ipv4Hex(mask);
    // The eight hex digits parse back into the mask as a 32-bit number, first octet highest.
    unsigned long bits = std::stoul(hex, nullptr, 16);
    BYTE length = 0;
    for (; length < 32 && (bits & 0x80000000ul); ++length)
        bits <<= 1;
    return length;
}

}  // namespace test
