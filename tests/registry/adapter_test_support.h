#pragma once
// Helpers of the adapter and configuration tests: GUID text, a flat view of
// an adapter that tests compare as a whole, and access to the configuration's
// single steps.

#include "framework/strings/conversion.h"
#include "framework/strings/uuid_text.h"
#include "registry/network_adapter.h"
#include "registry/network_configuration.h"

#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace test {

inline GUID ToGuid(const std::wstring& text)
{
    GUID id;
    strings::UuidFromString(text, id);
    return id;
}

inline std::wstring GuidText(const GUID& id)
{
    return strings::UuidToWString(id);
}

struct interface_view_t {
    std::wstring guid;
    bool dhcp = false;
    std::vector<std::wstring> addresses;
    std::vector<std::wstring> masks;
    std::vector<std::wstring> gateways;
    std::vector<std::wstring> nameServers;
    std::vector<std::wstring> winsServers;

    auto Tied() const { return std::tie(guid, dhcp, addresses, masks, gateways, nameServers, winsServers); }
    bool operator==(const interface_view_t& other) const { return Tied() == other.Tied(); }
};

// Everything the service reads of an adapter.
struct adapter_view_t {
    std::wstring guid;
    std::wstring name;
    std::wstring pnpInstanceId;
    std::int32_t pciSlotNumber = -1;
    std::int32_t instanceIndex = -1;
    std::wstring description;
    std::wstring deviceClass;
    std::wstring classGuid;
    bool linked = false;
    unsigned int configFlags = 0;
    std::vector<interface_view_t> interfaces;

    auto Tied() const
    {
        return std::tie(guid, name, pnpInstanceId, pciSlotNumber, instanceIndex, description, deviceClass, classGuid,
                        linked, configFlags, interfaces);
    }
    bool operator==(const adapter_view_t& other) const { return Tied() == other.Tied(); }
};

inline interface_view_t ViewOf(const registry::CRegistryNetworkInterface& networkInterface)
{
    const auto& tcpip = *networkInterface.GetTcpipInterface();
    interface_view_t view;
    view.guid = GuidText(networkInterface.GetGuid());
    view.dhcp = tcpip.EnableDHCP.Get() != 0;
    view.addresses = tcpip.IPAddress.Get();
    view.masks = tcpip.SubnetMask.Get();
    view.gateways = tcpip.DefaultGateway.Get();
    view.nameServers = networkInterface.GetNameServers();
    view.winsServers = networkInterface.GetNetbtInterface()->NameServerList.Get();
    return view;
}

inline adapter_view_t ViewOf(const registry::IRegistryNetworkAdapter& adapter)
{
    adapter_view_t view;
    view.guid = GuidText(adapter.GetGuid());
    view.name = adapter.GetConnectionName();
    view.pnpInstanceId = adapter.GetPnpInstanceId();
    view.pciSlotNumber = adapter.GetPciSlotNumber();
    view.instanceIndex = adapter.GetInstanceIndex();
    view.description = adapter.GetDescription();
    view.deviceClass = adapter.GetClass();
    view.classGuid = GuidText(adapter.GetClassGuid());
    view.linked = adapter.IsLinked();
    view.configFlags = adapter.GetConfigFlags();
    for (const auto& networkInterface : adapter.GetInterfaces())
        view.interfaces.push_back(ViewOf(*networkInterface));
    return view;
}

inline std::vector<adapter_view_t> ViewOf(const registry::network_adapters_t& adapters)
{
    std::vector<adapter_view_t> views;
    for (const auto& adapter : adapters)
        views.push_back(ViewOf(*adapter));
    return views;
}

inline void PrintTo(const std::vector<std::wstring>& texts, std::ostream* out)
{
    *out << "[";
    for (std::size_t i = 0; i < texts.size(); ++i)
        *out << (i ? ", " : "") << strings::WideToUtf8NoThrow(texts[i]);
    *out << "]";
}

inline void PrintTo(const interface_view_t& view, std::ostream* out)
{
    *out << "\n    interface " << strings::WideToUtf8NoThrow(view.guid) << " dhcp " << view.dhcp << " ip ";
    PrintTo(view.addresses, out);
    *out << " mask ";
    PrintTo(view.masks, out);
    *out << " gw ";
    PrintTo(view.gateways, out);
    *out << " dns ";
    PrintTo(view.nameServers, out);
    *out << " wins ";
    PrintTo(view.winsServers, out);
}

inline void PrintTo(const adapter_view_t& view, std::ostream* out)
{
    *out << "\n  adapter " << strings::WideToUtf8NoThrow(view.guid) << " \"" << strings::WideToUtf8NoThrow(view.name)
         << "\" pnp \"" << strings::WideToUtf8NoThrow(view.pnpInstanceId) << "\" slot " << view.pciSlotNumber
         << " index " << view.instanceIndex << " \"" << strings::WideToUtf8NoThrow(view.description) << "\" class \""
         << strings::WideToUtf8NoThrow(view.deviceClass) << "\" " << strings::WideToUtf8NoThrow(view.classGuid)
         << " linked " << view.linked << " flags " << view.configFlags;
    for (const interface_view_t& networkInterface : view.interfaces)
        PrintTo(networkInterface, out);
}

// The configuration's single steps, open to the tests.
class ConfigurationProbe : public registry::CRegistryNetworkConfiguration {
public:
    using CRegistryNetworkConfiguration::CRegistryNetworkConfiguration;

    using CRegistryNetworkConfiguration::FindDeviceInstanceByHardwareId;
    using CRegistryNetworkConfiguration::GetHardwareIds;
    using CRegistryNetworkConfiguration::InstanceIndexFromHardwareId;
    using CRegistryNetworkConfiguration::LookupInstanceIndex;
    using CRegistryNetworkConfiguration::LookupPciSlotNumber;
    using CRegistryNetworkConfiguration::PciSlotNumberFromDriver;
    using CRegistryNetworkConfiguration::PciSlotNumberFromInstanceId;
    using CRegistryNetworkConfiguration::ResolvePnpInstanceId;
};

}  // namespace test
