#pragma once
// The restore specification: what config.xml asks the service to do. Every
// value is optional; unset means the element or attribute was absent or could
// not be read, and each command decides what that means for it.
//
// Element and attribute names compare case-sensitively and a child is always a
// direct child element. Texts are UTF-8 in the file and must be valid: an
// invalid sequence fails the whole read.

#include "framework/xml/xml_node.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace toolssvc {

// One address of an adapter; a text that was not given stays empty.
struct SNetworkAddress {
    std::wstring IPAddress;
    std::wstring NetMask;
    std::wstring Gateway;
};

inline bool operator==(const SNetworkAddress& a, const SNetworkAddress& b)
{
    return a.IPAddress == b.IPAddress && a.NetMask == b.NetMask && a.Gateway == b.Gateway;
}

// A NetworkMapping element: how one adapter, found by PCI slot or device
// instance id, is to be configured.
class CNetworkMapping {
public:
    CNetworkMapping() = default;
    CNetworkMapping(const CNetworkMapping&) = default;
    CNetworkMapping& operator=(const CNetworkMapping&) = default;
    virtual ~CNetworkMapping() = default;

    static boost::shared_ptr<CNetworkMapping> FromXml(const XmlNode& element);
    void Load(const XmlNode& element);
    // The attributes Address, NetMask and Gateway: exactly one entry.
    void LoadAddressAttributes(const XmlNode& element);
    // The Address children that hold both IPAddress and NetMask, in order.
    void LoadAddressElements(const XmlNode& element);

    boost::optional<std::uint32_t> PciSlotNumber;
    boost::optional<std::wstring> DeviceInstanceId;
    boost::optional<bool> IsDhcp;
    boost::optional<std::vector<SNetworkAddress>> addresses;
    boost::optional<std::vector<std::wstring>> DnsServers;
};

// The NetworkMapping children of one NetworkMappingSpec element.
class CQeltNetworkMappingSpec {
public:
    static boost::shared_ptr<CQeltNetworkMappingSpec> FromXml(const XmlNode& element);
    void Load(const XmlNode& element);

    std::vector<boost::shared_ptr<CNetworkMapping>> mappings;
};

// The InstallAzureTools element: its presence asks for the guest agent.
class CInstallAzureSpecConfiguration {
public:
    CInstallAzureSpecConfiguration() = default;
    CInstallAzureSpecConfiguration(const CInstallAzureSpecConfiguration&) = default;
    CInstallAzureSpecConfiguration& operator=(const CInstallAzureSpecConfiguration&) = default;
    virtual ~CInstallAzureSpecConfiguration() = default;

    static boost::shared_ptr<CInstallAzureSpecConfiguration> FromXml(const XmlNode& element);

    boost::optional<bool> installAzureTools;
    boost::optional<std::uint32_t> cmdTimeoutSec;
    boost::optional<std::uint32_t> delayBeforeCmdSec;
};

// One server to tell about the network configuration.
class CNotifyAfterNetworkConfiguration {
public:
    CNotifyAfterNetworkConfiguration() = default;
    CNotifyAfterNetworkConfiguration(const CNotifyAfterNetworkConfiguration&) = default;
    CNotifyAfterNetworkConfiguration& operator=(const CNotifyAfterNetworkConfiguration&) = default;
    virtual ~CNotifyAfterNetworkConfiguration() = default;

    static boost::shared_ptr<CNotifyAfterNetworkConfiguration> FromXml(const XmlNode& element);

    boost::optional<std::wstring> Address;
    boost::optional<std::wstring> Port;
    boost::optional<std::wstring> TicketId;
};

// The PingSpec element.
class CPingSpec {
public:
    CPingSpec() = default;
    CPingSpec(const CPingSpec&) = default;
    CPingSpec& operator=(const CPingSpec&) = default;
    virtual ~CPingSpec() = default;

    static boost::shared_ptr<CPingSpec> FromXml(const XmlNode& element);
    void Load(const XmlNode& element);

    boost::optional<std::int32_t> IntervalSec;
    boost::optional<std::int32_t> RetryCount;
    boost::optional<bool> PingFromAllAddresses;
    // Set by every read, possibly empty.
    boost::optional<std::vector<std::wstring>> addresses;
};

// The whole restore specification as the commands read it from the command context.
struct CZorvoToolsRestoreSpec {
    // Set whenever a NetworkMappingSpec element exists, even an empty one.
    boost::optional<std::vector<CNetworkMapping>> networkMappings;
    boost::optional<std::uint32_t> defaultPolicy;
    boost::optional<bool> uninstallAfterWork;
    boost::optional<bool> installAzureTools;
    boost::optional<std::uint32_t> cmdTimeoutSec;
    boost::optional<std::uint32_t> delayBeforeCmdSec;
    // Set whenever a NotifyAfterNetworkConfigurationSpec element exists.
    boost::optional<std::vector<CNotifyAfterNetworkConfiguration>> notifications;
    boost::optional<std::uint32_t> waitAdaptersTimeout;
    boost::optional<CPingSpec> ping;

    // `root` is the ZorvoToolsRestoreSpec element.
    static boost::shared_ptr<CZorvoToolsRestoreSpec> FromXml(const XmlNode& root);
    void Load(const XmlNode& root);
};

}  // namespace toolssvc
