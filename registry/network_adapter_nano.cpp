#include "registry/network_adapter_nano.h"

#include "framework/strings/case_table.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/uuid_text.h"
#include "registry/collections.h"
#include "registry/constants.h"
#include "registry/registry_filter.h"
#include "registry/registry_path.h"
#include "registry/registry_sub_keys.h"

#include <boost/make_shared.hpp>

#include <exception>

namespace registry {
namespace {

// Class entries are numbered 0000, 0001, ...; "Properties" and the like are
// no adapters.
const wchar_t kClassEntryPattern[] = L"^\\d{4}$";

const boost::shared_ptr<IRegistryFilter>& ClassEntryFilter()
{
    static const boost::shared_ptr<IRegistryFilter> filter = CRegistryRegexFilter::Create(kClassEntryPattern);
    return filter;
}

// Where the store's value names carry the fields read here; an address
// entry's name begins with its interface.
const std::size_t kAddressAt = 16;
const std::size_t kRouteInterfaceAt = 48;
const std::size_t kNextHopAt = 80;
const std::size_t kFieldLength = 8;
// Byte of an address entry's data that holds the prefix length.
const std::size_t kPrefixLengthAt = 16;

const std::int32_t kNetLuidIndexBase = 0x8000;

// The class GUID text + "\" + the entry's name, taken from the entry's path
// the way Enum's "Driver" values are built from it.
std::wstring DriverKeyOf(const std::wstring& entryPath)
{
    const auto path = boost::make_shared<CRegistryKey>(entryPath);
    return CRegistryKey::Last(CRegistryKey::Parent(path))->ToString() + L"\\" + CRegistryKey::Last(path)->ToString();
}

bool ReadNsiAddress(IRegistryKey& addresses, CRegistryTcpipInterface& record, const std::wstring& prefix)
{
    for (const std::wstring& name : addresses.GetValueNames()) {
        if (!strings::StartsWithNoCase(name, prefix))
            continue;
        bool found = false;
        const byte_list_t data = addresses.GetBinary(name, &found);
        record.IPAddress.Set({HexToDottedIpv4(name.substr(kAddressAt, kFieldLength))});
        if (data.size() > kPrefixLengthAt)
            record.SubnetMask.Set({PrefixLengthToMask(data[kPrefixLengthAt])});
        return true;
    }
    return false;
}

bool ReadNsiGateway(IRegistryKey& routes, CRegistryTcpipInterface& record, const std::wstring& prefix)
{
    const std::wstring wanted = strings::ToLower(prefix);
    for (const std::wstring& name : routes.GetValueNames()) {
        if (strings::ToLower(name.substr(kRouteInterfaceAt, kFieldLength)) != wanted)
            continue;
        record.DefaultGateway.Set({HexToDottedIpv4(name.substr(kNextHopAt, kFieldLength))});
        return true;
    }
    return false;
}

}  // namespace

guid_map_t<CRegistryNetworkConnectionNano> CRegistryNetworkConnectionsNano::GetAll()
{
    const std::wstring base = L"Control\\Class\\" + strings::UuidToWString(kNetworkAdapterClassGuid);
    const std::vector<std::wstring> names = CRegistrySubKeys(root_->TryOpenSubKey(base)).Select(ClassEntryFilter());

    guid_map_t<CRegistryNetworkConnectionNano> connections;
    for (const std::wstring& name : names) {
        const std::wstring entryPath = base + L"\\" + name;
        const auto entry = root_->TryOpenSubKey(entryPath);
        if (!entry)
            continue;
        bool found = false;
        const std::wstring id = entry->GetString(L"NetCfgInstanceId", &found);
        const std::wstring hardwareId = entry->GetString(L"MatchingDeviceId", &found);
        if (id.empty() || hardwareId.empty())
            continue;

        const auto connection = boost::make_shared<CRegistryNetworkConnectionNano>();
        connection->DriverKey = DriverKeyOf(entryPath);
        const unsigned int netLuidIndex = entry->GetDword(L"NetLuidIndex", &found);
        connection->InterfaceIndex = static_cast<std::int32_t>(netLuidIndex - kNetLuidIndexBase);
        connection->Name.Set(entry->GetString(L"DriverDesc", &found));
        connection->PnpInstanceID.Set(FindDeviceInstanceByDriver(hardwareId, connection->DriverKey));

        GUID guid;
        strings::UuidFromString(id, guid);
        connections[guid] = connection;
    }
    return connections;
}

std::wstring CRegistryNetworkConnectionsNano::FindDeviceInstanceByDriver(const std::wstring& hardwareId,
                                                                         const std::wstring& driverKey)
{
    const std::wstring devicePath = L"Enum\\" + hardwareId;
    const auto device = root_->TryOpenSubKey(devicePath);
    if (!device)
        return std::wstring();
    const std::wstring wanted = strings::ToLower(driverKey);
    std::wstring result;
    for (const std::wstring& name : device->GetSubKeyNames()) {
        const auto instance = device->TryOpenSubKey(name);
        if (!instance)
            continue;
        bool found = false;
        const std::wstring driver = instance->GetString(L"Driver", &found);
        if (!driver.empty() && strings::ToLower(driver) == wanted)
            result = devicePath + L"\\" + name;
    }
    return result;
}

CRegistryNetworkAdapterNano::CRegistryNetworkAdapterNano(
    const GUID& id, const boost::shared_ptr<IRegistryKey>& root,
    const boost::shared_ptr<CRegistryNetworkConnectionNano>& connection,
    const boost::shared_ptr<CRegistryTcpipAdapter>& adapter, std::int32_t pciSlotNumber, std::int32_t instanceIndex)
    : CRegistryMachineKey(root),
      guid_(id),
      connection_(connection),
      pciSlotNumber_(pciSlotNumber),
      instanceIndex_(instanceIndex),
      adapter_(adapter)
{
}

std::wstring CRegistryNetworkAdapterNano::GetPnpInstanceId() const
{
    return connection_->PnpInstanceID.Get();
}

std::int32_t CRegistryNetworkAdapterNano::GetInstanceIndex() const
{
    return instanceIndex_;
}

GUID CRegistryNetworkAdapterNano::GetGuid() const
{
    return guid_;
}

std::wstring CRegistryNetworkAdapterNano::GetConnectionName() const
{
    return connection_->Name.Get();
}

std::int32_t CRegistryNetworkAdapterNano::GetPciSlotNumber() const
{
    return pciSlotNumber_;
}

std::wstring CRegistryNetworkAdapterNano::GetDescription() const
{
    return kNanoClassText;
}

std::wstring CRegistryNetworkAdapterNano::GetClass() const
{
    return kNanoClassText;
}

GUID CRegistryNetworkAdapterNano::GetClassGuid() const
{
    return kNetworkAdapterClassGuid;
}

bool CRegistryNetworkAdapterNano::IsLinked() const
{
    return false;
}

unsigned int CRegistryNetworkAdapterNano::GetConfigFlags() const
{
    return 0xFFFFFFFFu;
}

network_interfaces_t CRegistryNetworkAdapterNano::GetInterfaces() const
{
    const string_list_t& ipConfig = adapter_->IpConfig.Get();
    if (ipConfig.empty())
        return network_interfaces_t();
    const auto found = FindIpConfigInterface(root_, ipConfig.front());
    if (!found)
        return network_interfaces_t();
    if (found->GetTcpipInterface()->EnableDHCP.Get() == 0)
        ReadNsiAddresses(root_, *found->GetTcpipInterface(), NsiInterfacePrefix(connection_->InterfaceIndex));
    return network_interfaces_t{found};
}

boost::shared_ptr<CRegistryNetworkInterface> CRegistryNetworkAdapterNano::GetInterface(const GUID& id) const
{
    const network_interfaces_t interfaces = GetInterfaces();
    if (!interfaces.empty())
        return interfaces.front();
    return boost::make_shared<CRegistryNetworkInterface>(id, CRegistryTcpipInterfaces::Create(root_)->Find(id),
                                                         CRegistryNetbtInterfaces(root_).Find(id));
}

std::wstring CRegistryNetworkAdapterNano::NsiInterfacePrefix(std::int32_t interfaceIndex)
{
    const std::string digits = strings::ToHexDigits(static_cast<unsigned int>(interfaceIndex));
    return std::wstring(digits.begin(), digits.end());
}

void CRegistryNetworkAdapterNano::ReadNsiAddresses(const boost::shared_ptr<IRegistryKey>& root,
                                                   CRegistryTcpipInterface& record, const std::wstring& prefix)
{
    if (const auto addresses = root->TryOpenSubKey(kNsiIpv4Path))
        ReadNsiAddress(*addresses, record, prefix);
    if (const auto routes = root->TryOpenSubKey(kNsiIpv6Path))
        ReadNsiGateway(*routes, record, prefix);
}

std::wstring HexToDottedIpv4(const std::wstring& text)
{
    if (text.size() < 8)
        return std::wstring();
    std::wstring dotted;
    try {
        for (std::size_t at = 0; at < 8; at += 2) {
            dotted += std::to_wstring(strings::HexToByte(strings::WideToUtf8(text.substr(at, 2))));
            if (at < 6)
                dotted += L'.';
        }
    } catch (const std::exception&) {
        // The octets read so far are what the store had to say.
    }
    return dotted;
}

std::wstring PrefixLengthToMask(std::uint8_t prefixLength)
{
    unsigned int remaining = prefixLength;
    std::wstring mask;
    for (int octet = 0; octet < 4; ++octet) {
        unsigned int value = 255;
        if (remaining > 8) {
            remaining -= 8;
        } else {
            value = remaining == 0 ? 0 : (0xFFu << (8 - remaining)) & 0xFFu;
            remaining = 0;
        }
        if (octet > 0)
            mask += L'.';
        mask += std::to_wstring(value);
    }
    return mask;
}

}  // namespace registry
