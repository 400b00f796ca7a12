/*
 * Fills the restore specification from the root element of config.xml.
 * CZorvoToolsRestoreSpec::Load looks up each known child element by name and hands it to the
 * FromXml factory of the matching class. Each factory creates a shared object and fills it through
 * the attribute readers. The root then copies the results into its own value members. Where the
 * code sets an empty vector, an unset member still keeps "absent" apart from "present but empty".
 */
#include "toolssvc/spec/restore_spec.h"

#include "toolssvc/spec/attribute_readers.h"

#include <boost/make_shared.hpp>

namespace toolssvc {
namespace {

// A sub-element that occurs more than once counts with its first occurrence.
boost::optional<XmlNode> FirstChild(const XmlNode& element, const std::string& name)
{
    // Checking HasChild first lets an absent element come back as unset rather than asking
    // GetChild for a name that is not there.
    if (!element.HasChild(name))
        return boost::none;
    return element.GetChild(name);
}

// The first word of an attribute, or empty text when it is absent or blank.
std::wstring WordOrEmpty(const XmlNode& element, const std::string& name)
{
    return ReadOptionalStringAttribute(element, name).value_or(std::wstring());
}

}  // namespace

boost::shared_ptr<CNetworkMapping> CNetworkMapping::FromXml(const XmlNode& element)
{
    auto mapping = boost::make_shared<CNetworkMapping>();
    mapping->Load(element);
    return mapping;
}

void CNetworkMapping::Load(const XmlNode& element)
{
    PciSlotNumber = ReadOptionalNumberAttribute(element, "PciSlotNumber");
    DeviceInstanceId = ReadOptionalStringAttribute(element, "DeviceInstanceId");
    IsDhcp = ReadOptionalBoolAttribute(element, "IsDhcp");

    // Only the presence of the Address attribute is tested here; LoadAddressAttributes reads its
    // value again. With the attribute present, Address child elements are ignored; with neither,
    // addresses stays unset.
    std::string unused;
    if (element.TryGetAttribute("Address", unused))
        LoadAddressAttributes(element);
    else if (element.HasChild("Address"))
        LoadAddressElements(element);

    const std::vector<XmlNode> servers = element.GetChildrenByName("DnsServer");
    // DnsServers is set only when at least one DnsServer child exists, and an element without text
    // adds an empty string.
    if (!servers.empty()) {
        DnsServers = std::vector<std::wstring>();
        for (const XmlNode& server : servers)
            DnsServers->push_back(ReadElementText(server));
    }
}

void CNetworkMapping::LoadAddressAttributes(const XmlNode& element)
{
    SNetworkAddress address;
    // Each part is the first word of its attribute, so a blank Address attribute still yields one
    // entry with an empty IPAddress.
    address.IPAddress = WordOrEmpty(element, "Address");
    address.NetMask = WordOrEmpty(element, "NetMask");
    address.Gateway = WordOrEmpty(element, "Gateway");
    addresses = std::vector<SNetworkAddress>{address};
}

void CNetworkMapping::LoadAddressElements(const XmlNode& element)
{
    // Set before the loop, so Address children that are all skipped leave an empty list, not an
    // unset one.
    addresses = std::vector<SNetworkAddress>();
    for (const XmlNode& child : element.GetChildrenByName("Address")) {
        if (!child.HasChild("IPAddress") || !child.HasChild("NetMask"))
            continue;
        SNetworkAddress address;
        address.IPAddress = ReadElementText(child.GetChild("IPAddress"));
        address.NetMask = ReadElementText(child.GetChild("NetMask"));
        if (child.HasChild("Gateway"))
            address.Gateway = ReadElementText(child.GetChild("Gateway"));
        addresses->push_back(address);
    }
}

boost::shared_ptr<CQeltNetworkMappingSpec> CQeltNetworkMappingSpec::FromXml(const XmlNode& element)
{
    auto spec = boost::make_shared<CQeltNetworkMappingSpec>();
    spec->Load(element);
    return spec;
}

void CQeltNetworkMappingSpec::Load(const XmlNode& element)
{
    for (const XmlNode& child : element.GetChildrenByName("NetworkMapping"))
        mappings.push_back(CNetworkMapping::FromXml(child));
}

boost::shared_ptr<CInstallAzureSpecConfiguration> CInstallAzureSpecConfiguration::FromXml(const XmlNode& element)
{
    auto settings = boost::make_shared<CInstallAzureSpecConfiguration>();
    // True only when the element's name is InstallAzureTools, and false for any other name, so the
    // flag is never unset here. Restore Load passes only that child, so there the flag is either
    // unset (element absent) or true.
    settings->installAzureTools = element.GetName() == "InstallAzureTools";
    settings->cmdTimeoutSec = ReadOptionalNumberAttribute(element, "cmdTimeoutSec");
    settings->delayBeforeCmdSec = ReadOptionalNumberAttribute(element, "delayBeforeCmdSec");
    return settings;
}

boost::shared_ptr<CNotifyAfterNetworkConfiguration> CNotifyAfterNetworkConfiguration::FromXml(const XmlNode& element)
{
    auto notification = boost::make_shared<CNotifyAfterNetworkConfiguration>();
    // Each of the three values is the first word of its attribute.
    notification->Address = ReadOptionalStringAttribute(element, "Address");
    notification->Port = ReadOptionalStringAttribute(element, "Port");
    notification->TicketId = ReadOptionalStringAttribute(element, "TicketId");
    return notification;
}

boost::shared_ptr<CPingSpec> CPingSpec::FromXml(const XmlNode& element)
{
    auto ping = boost::make_shared<CPingSpec>();
    ping->Load(element);
    return ping;
}

void CPingSpec::Load(const XmlNode& element)
{
    IntervalSec = ReadOptionalIntAttribute(element, "IntervalSec");
    RetryCount = ReadOptionalIntAttribute(element, "RetryCount");
    PingFromAllAddresses = ReadOptionalBoolAttribute(element, "PingFromAllAddresses");
    // Unlike a mapping's addresses, each destination is the IPAddress attribute's whole text, and
    // an Address child without that attribute is skipped.
    addresses = std::vector<std::wstring>();
    for (const XmlNode& child : element.GetChildrenByName("Address")) {
        if (auto destination = ReadOptionalTextAttribute(child, "IPAddress"))
            addresses->push_back(*destination);
    }
}

boost::shared_ptr<CZorvoToolsRestoreSpec> CZorvoToolsRestoreSpec::FromXml(const XmlNode& root)
{
    auto spec = boost::make_shared<CZorvoToolsRestoreSpec>();
    spec->Load(root);
    return spec;
}

void CZorvoToolsRestoreSpec::Load(const XmlNode& root)
{
    // uninstallAfterWork is read from the root itself; every other value comes from a child
    // element.
    uninstallAfterWork = ReadOptionalBoolAttribute(root, "uninstallAfterWork");
    if (auto san = FirstChild(root, "SanPolicySpec"))
        defaultPolicy = ReadOptionalNumberAttribute(*san, "defaultPolicy");

    if (auto mappingSpec = FirstChild(root, "NetworkMappingSpec")) {
        waitAdaptersTimeout = ReadOptionalNumberAttribute(*mappingSpec, "waitAdaptersTimeout");
        // The mappings are read as shared objects and then copied into networkMappings by value,
        // in document order.
        const auto read = CQeltNetworkMappingSpec::FromXml(*mappingSpec);
        networkMappings = std::vector<CNetworkMapping>();
        for (const auto& mapping : read->mappings)
            networkMappings->push_back(*mapping);
    }

    if (auto install = FirstChild(root, "InstallAzureTools")) {
        const auto settings = CInstallAzureSpecConfiguration::FromXml(*install);
        installAzureTools = settings->installAzureTools;
        cmdTimeoutSec = settings->cmdTimeoutSec;
        delayBeforeCmdSec = settings->delayBeforeCmdSec;
    }

    if (auto notifySpec = FirstChild(root, "NotifyAfterNetworkConfigurationSpec")) {
        notifications = std::vector<CNotifyAfterNetworkConfiguration>();
        for (const XmlNode& child : notifySpec->GetChildrenByName("NotifyAfterNetworkConfiguration"))
            notifications->push_back(*CNotifyAfterNetworkConfiguration::FromXml(child));
    }

    if (auto pingSpec = FirstChild(root, "PingSpec"))
        ping = *CPingSpec::FromXml(*pingSpec);
}

}  // namespace toolssvc
