/*
 * Re-applies the restore specification's network mappings to the adapters found in the registry.
 * Execute takes the mappings from the context's spec and polls the adapter list until every valid
 * mapping has an adapter, the wait time runs out or the stop event is signalled. Unless the
 * command is wait-only, it then configures each mapping in order: it finds one adapter by PCI slot
 * or instance id, checks that its connection name quotes safely, and runs netsh (and ipconfig) for
 * addresses first and DNS second. The connection names it configures are collected in
 * context_.configuredConnectionNames, which the notify-servers command reads for its IsReconfig
 * attribute.
 */
#include "toolssvc/commands/config_adapters_command.h"

#include "toolssvc/commands/adapter_table.h"
#include "toolssvc/commands/netsh_values.h"
#include "toolssvc/log_text.h"
#include "toolssvc/service_values.h"

#include "framework/format/format.h"
#include "framework/logging/trace.h"
#include "framework/net/address_text.h"
#include "framework/strings/case_table.h"
#include "framework/strings/conversion.h"
#include "framework/strings/text_tools.h"
#include "framework/strings/uuid_text.h"
#include "framework/win/event.h"
#include "registry/network_configuration.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <limits>

namespace toolssvc {
namespace {

// Used when the spec has no waitAdaptersTimeout (600000 ms is ten minutes); a timeout of 30
// seconds gives 30000 ms instead.
constexpr std::uint64_t kDefaultWaitMs = 600000;
// The pause between registry reads is a wait on the stop event, so a stop ends it early.
constexpr std::int32_t kRetryIntervalMs = 10000;
// Pause after the last mapping, waited on the stop event so that a stop shortens it.
constexpr std::int32_t kFinalPauseMs = 5000;
constexpr wchar_t kControlSetPath[] = L"SYSTEM\\CurrentControlSet";
// A netsh or ipconfig output line made only of these characters is not logged.
const char kBlanks[] = " \t\v";

// An unset IsDhcp counts as a static mapping.
bool IsDhcp(const CNetworkMapping& mapping)
{
    return mapping.IsDhcp && *mapping.IsDhcp;
}

bool MatchesSlot(std::uint32_t slot, const registry::IRegistryNetworkAdapter& adapter)
{
    // The model tells an unknown slot as -1: a mapping's 4294967295 must not
    // find every adapter without one.
    if (slot > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    return adapter.GetPciSlotNumber() == static_cast<std::int32_t>(slot);
}

// A case-insensitive substring test, not an equality test: an id "ABC" matches an adapter whose
// PnP id is "x\abc\1".
bool MatchesInstanceId(const std::wstring& instanceId, const registry::IRegistryNetworkAdapter& adapter)
{
    return strings::ToLower(adapter.GetPnpInstanceId()).find(strings::ToLower(instanceId)) != std::wstring::npos;
}

// The first adapter in list order wins; an adapter whose predicate throws is skipped rather than
// ending the search, and a null pointer means no match.
template <typename Predicate>
CConfigAdaptersCommand::adapter_ptr_t FindAdapter(const registry::network_adapters_t& adapters, Predicate matches)
{
    for (const auto& adapter : adapters) {
        try {
            if (matches(*adapter))
                return adapter;
        } catch (const std::exception&) {
        }
    }
    return CConfigAdaptersCommand::adapter_ptr_t();
}

// Counts mappings that have at least one matching adapter, so two mappings matching the same
// adapter both count.
std::size_t CountMatchedMappings(const std::vector<CNetworkMapping>& mappings,
                                 const registry::network_adapters_t& adapters)
{
    return std::count_if(mappings.begin(), mappings.end(), [&](const CNetworkMapping& mapping) {
        return FindAdapter(adapters, [&](const registry::IRegistryNetworkAdapter& adapter) {
                   return MappingMatchesAdapter(mapping, adapter);
               }) != nullptr;
    });
}

// A failed read counts as no adapters, so the wait loop retries instead of the command failing.
registry::network_adapters_t ReadAdapters(registry::CRegistryNetworkConfiguration& configuration)
{
    try {
        return configuration.GetAdapters();
    } catch (const std::exception&) {
        return registry::network_adapters_t();
    }
}

// Only used in a trace title; the slot is named first when both are set, in the same order
// MappingMatchesAdapter checks them.
std::string DescribeMapping(const CNetworkMapping& mapping)
{
    if (mapping.PciSlotNumber)
        return "pciSlotNumber == " + std::to_string(*mapping.PciSlotNumber);
    if (mapping.DeviceInstanceId)
        return "InstanceId == " + Utf8(*mapping.DeviceInstanceId);
    return "Mapping parameter doesn't specified";
}

// Braces off, lower case: the system names adapters "{GUID}" in upper case.
std::string BareGuidText(std::string text)
{
    // At most one brace is stripped from each end. After lower-casing, "{ABC-1}" and "abc-1"
    // compare equal.
    if (!text.empty() && text.front() == '{')
        text.erase(0, 1);
    if (!text.empty() && text.back() == '}')
        text.pop_back();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

// fe80::/10: the adapter keeps these whatever its configuration. The text is
// known to be an IPv6 address.
bool IsLinkLocal(const std::string& address)
{
    in6_addr bytes;
    // The first byte is 0xFE and the top two bits of the second are 10. For "fe80::1", 0x80 & 0xC0
    // == 0x80 gives true; for "fec0::1", 0xC0 & 0xC0 gives false. Text that does not parse gives
    // false.
    return ::inet_pton(AF_INET6, address.c_str(), &bytes) == 1 && bytes.s6_addr[0] == 0xFE &&
           (bytes.s6_addr[1] & 0xC0) == 0x80;
}

bool IsBlank(const std::string& line)
{
    return strings::Trim(line, kBlanks).empty();
}

}  // namespace

// False both when both fields are set and when neither is. Such mappings are left out of the
// wait's count but still reach ConfigureMapping, which logs an error for them.
bool IsValidMapping(const CNetworkMapping& mapping)
{
    return static_cast<bool>(mapping.PciSlotNumber) != static_cast<bool>(mapping.DeviceInstanceId);
}

bool MappingMatchesAdapter(const CNetworkMapping& mapping, const registry::IRegistryNetworkAdapter& adapter)
{
    // Any exception while reading the adapter's fields makes the mapping not match.
    try {
        if (mapping.PciSlotNumber)
            return MatchesSlot(*mapping.PciSlotNumber, adapter);
        if (mapping.DeviceInstanceId)
            return MatchesInstanceId(*mapping.DeviceInstanceId, adapter);
    } catch (const std::exception&) {
    }
    return false;
}

boost::shared_ptr<CConfigAdaptersCommand> CConfigAdaptersCommand::Create(CCommandContext& context, bool waitOnly)
{
    return boost::shared_ptr<CConfigAdaptersCommand>(new CConfigAdaptersCommand(context, waitOnly));
}

// Both runners use no argument prefix and a 300000 ms limit per run, and are given the context's
// stop event.
CConfigAdaptersCommand::CConfigAdaptersCommand(CCommandContext& context, bool waitOnly)
    : context_(context),
      waitOnly_(waitOnly),
      netsh_(L"netsh", std::wstring(), kRunnerTimeoutMs, &context.stopEvent),
      ipconfig_(L"ipconfig", std::wstring(), kRunnerTimeoutMs, &context.stopEvent)
{
}

void CConfigAdaptersCommand::Execute()
{
    logging::trace_t trace(ToolsLog(), "---->Network configuration process");
    const auto& mappings = context_.spec.networkMappings;
    // Without mappings nothing is waited for, and the configured names from an earlier run are not
    // cleared.
    if (!mappings) {
        trace.DoneWithMessage("%1", "Skipping network configuration: no mappings found");
        return;
    }
    // The wait runs even in wait-only mode; that wait is the whole of the command's work there.
    const registry::network_adapters_t adapters = WaitForAdapters(*mappings);
    if (waitOnly_) {
        trace.DoneWithMessage("%1", "Skipping network configuration: required only to wait for adapters");
        return;
    }
    // An empty list after the wait (time-out with nothing read, or a zero timeout) ends the
    // command with no table, no configuration and no final trace.
    if (adapters.empty())
        return;
    ToolsLog().Info(Utf8(BuildAdapterTable(adapters)));
    // The list is cleared only here, so after a full run it holds this run's names alone.
    context_.configuredConnectionNames.clear();
    // Mappings are configured in spec order, invalid ones included; ConfigureMapping logs those
    // and goes on to the next.
    for (const CNetworkMapping& mapping : *mappings)
        ConfigureMapping(mapping, adapters);
    win::WaitForHandle(context_.stopEvent, kFinalPauseMs);
    trace.Done();
}

registry::network_adapters_t CConfigAdaptersCommand::WaitForAdapters(const std::vector<CNetworkMapping>& mappings)
{
    const auto& seconds = context_.spec.waitAdaptersTimeout;
    // The seconds are widened to 64 bits before the multiplication. A timeout of 0 makes the first
    // time check break the loop before any read, so an empty list comes back.
    const std::uint64_t waitMs = seconds ? std::uint64_t(*seconds) * 1000 : kDefaultWaitMs;
    logging::trace_t trace(ToolsLog(), "Waiting for network adapters (" + std::to_string(waitMs / 1000) +
                                           "s with RetryInterval=" + std::to_string(kRetryIntervalMs / 1000) + "s)");
    std::vector<CNetworkMapping> valid;
    // With no valid mappings, the first non-empty read ends the wait, because 0 matched equals 0
    // valid.
    std::copy_if(mappings.begin(), mappings.end(), std::back_inserter(valid), IsValidMapping);
    ToolsLog().Info(strings::Format("Correct network mappings count: %1", valid.size()));

    // The control set is opened once, before the loop; each pass re-reads the adapters through it.
    registry::CRegistryNetworkConfiguration configuration(
        registry::CRegistryKeyWrapper::Create(OpenControlSet(), false));
    const auto start = std::chrono::steady_clock::now();
    registry::network_adapters_t adapters;
    for (;;) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Time is checked before each read, so the last read can come up to one retry interval
        // before the deadline. With waitMs 15000, reads happen at 0 s and 10 s, and the check at
        // about 20 s ends the loop.
        if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() >= static_cast<long long>(waitMs))
            break;
        adapters = ReadAdapters(configuration);
        // Success needs a non-empty list in which every valid mapping finds an adapter.
        if (!adapters.empty() && CountMatchedMappings(valid, adapters) == valid.size()) {
            trace.DoneWithMessage("Waiting for network adapters ok: found %1 adapters",
                                  std::to_string(adapters.size()));
            break;
        }
        // On a stop signal the loop ends with the last list read, which may be partial; Execute
        // still configures with it.
        if (win::WaitForHandle(context_.stopEvent, kRetryIntervalMs))
            break;
    }
    // After a time-out this is the last list read, possibly missing adapters; the trace is not
    // marked done.
    return adapters;
}

boost::shared_ptr<registry::RegistryKey> CConfigAdaptersCommand::OpenControlSet() const
{
    // The test seam replaces HKLM\SYSTEM\CurrentControlSet when it is set.
    if (controlSet_)
        return controlSet_();
    return registry::RegistryKey::OpenLocalMachine()->OpenSubKey(kControlSetPath);
}

std::vector<io::net::local_address_t> CConfigAdaptersCommand::ListIpv6Addresses() const
{
    return ipv6Addresses_ ? ipv6Addresses_() : io::net::GetLocalIPv6Addresses();
}

void CConfigAdaptersCommand::ConfigureMapping(const CNetworkMapping& mapping,
                                              const registry::network_adapters_t& adapters)
{
    logging::trace_t trace(ToolsLog(),
                           strings::Format("Trying to configure adapter with '%1'", DescribeMapping(mapping)));
    // Checked again here because invalid mappings are not filtered out of Execute's loop.
    if (mapping.PciSlotNumber && mapping.DeviceInstanceId) {
        ToolsLog().Error(
            "Mapping simultaneously by two parameters ('pciSlotNumber' and 'deviceInstanceId') is not "
            "supported.");
        return;
    }
    if (!mapping.PciSlotNumber && !mapping.DeviceInstanceId) {
        ToolsLog().Error("Non of the 'pciSlotNumber' or 'deviceInstanceId' parameters are specified.");
        return;
    }
    const bool configured =
        mapping.PciSlotNumber ? ConfigureBySlot(mapping, adapters) : ConfigureByInstanceId(mapping, adapters);
    // The trace is marked done only when an adapter was found and its name was quotable; netsh
    // exit codes do not affect it.
    if (configured)
        trace.Done();
}

bool CConfigAdaptersCommand::ConfigureBySlot(const CNetworkMapping& mapping,
                                             const registry::network_adapters_t& adapters)
{
    const std::uint32_t slot = *mapping.PciSlotNumber;
    const std::string slotText = std::to_string(slot);
    logging::trace_t trace(ToolsLog(), "Search adapter with pciSlotNumber == " + slotText);
    // The first adapter in list order with this slot is used, even if others share it.
    const adapter_ptr_t adapter = FindAdapter(adapters, [slot](const registry::IRegistryNetworkAdapter& item) {
        return MatchesSlot(slot, item);
    });
    if (!adapter) {
        ToolsLog().Info("No adapters found with pciSlotNumber == " + slotText);
        return false;
    }
    ToolsLog().Info("Adapter found with pciSlotNumber == " + slotText);
    if (!ConfigureAdapter(mapping, adapter))
        return false;
    trace.Done();
    return true;
}

bool CConfigAdaptersCommand::ConfigureByInstanceId(const CNetworkMapping& mapping,
                                                   const registry::network_adapters_t& adapters)
{
    const std::wstring& instanceId = *mapping.DeviceInstanceId;
    logging::trace_t trace(ToolsLog(), "Search adapter with InstanceID == '" + Utf8(instanceId) + "'");
    const adapter_ptr_t adapter = FindAdapter(adapters, [&](const registry::IRegistryNetworkAdapter& item) {
        return MatchesInstanceId(instanceId, item);
    });
    if (!adapter) {
        ToolsLog().Info("No adapters found with InstanceID == '" + Utf8(instanceId) + "'");
        return false;
    }
    // Logs the adapter's full PnP id, not the part the mapping gave.
    ToolsLog().Info("Adapter found with InstanceID == '" + Utf8(adapter->GetPnpInstanceId()) + "'");
    if (!ConfigureAdapter(mapping, adapter))
        return false;
    trace.Done();
    return true;
}

bool CConfigAdaptersCommand::ConfigureAdapter(const CNetworkMapping& mapping, const adapter_ptr_t& adapter)
{
    // An unquotable name skips both addresses and DNS. The two calls below check the name again on
    // their own.
    if (!QuotableConnectionName(*adapter))
        return false;
    ConfigureAddresses(mapping, adapter);
    ConfigureDns(mapping, adapter);
    return true;
}

boost::optional<std::wstring> CConfigAdaptersCommand::QuotableConnectionName(
    const registry::IRegistryNetworkAdapter& adapter) const
{
    std::wstring name = adapter.GetConnectionName();
    if (IsQuotableConnectionName(name))
        return name;
    ToolsLog().Error(strings::Format("Connection name cannot be passed to netsh: [%1].", Utf8(name)));
    return boost::none;
}

void CConfigAdaptersCommand::ConfigureAddresses(const CNetworkMapping& mapping, const adapter_ptr_t& adapter)
{
    logging::trace_t trace(ToolsLog(), "Configuring IP addresses");
    const auto name = QuotableConnectionName(*adapter);
    if (!name)
        return;
    // DHCP takes precedence over any static addresses listed in the mapping. A static mapping
    // without an address list leaves the addresses untouched, but its name is still recorded.
    if (IsDhcp(mapping)) {
        SetDhcpAddresses(*name, adapter->GetGuid());
    } else if (mapping.addresses) {
        // Each family has its own flag. For entries [IPv4 A, IPv6 B, IPv4 C] this gives set A, set
        // B, add C.
        bool firstIpv4 = true;
        bool firstIpv6 = true;
        for (const SNetworkAddress& entry : *mapping.addresses) {
            // Anything that is not IPv6, malformed text included, takes the IPv4 path, which
            // rejects invalid entries with a warning.
            if (io::net::IsIPv6Address(strings::WideToAnsiNoThrow(entry.IPAddress)))
                SetIpv6Address(*name, entry, firstIpv6);
            else
                SetStaticIpv4Addresses(*name, entry, firstIpv4);
        }
    }
    // The name is recorded even when netsh runs exited non-zero.
    context_.configuredConnectionNames.push_back(*name);
    trace.Done();
}

void CConfigAdaptersCommand::ConfigureDns(const CNetworkMapping& mapping, const adapter_ptr_t& adapter)
{
    const auto name = QuotableConnectionName(*adapter);
    if (!name)
        return;
    const bool hasServers = mapping.DnsServers && !mapping.DnsServers->empty();
    // A static mapping always gets static DNS; with no servers that only deletes the old ones. A
    // DHCP mapping gets static DNS only if it lists at least one server. An unset or empty list
    // means DNS from DHCP.
    if (!IsDhcp(mapping) || hasServers)
        SetStaticDns(mapping, *name);
    else
        SetDnsFromDhcp(*name);
}

// Switches IPv4 to DHCP and enables managed IPv6. It then deletes every non-link-local IPv6
// address the address list gives for this adapter's GUID, and asks ipconfig to renew only if
// something was deleted.
void CConfigAdaptersCommand::SetDhcpAddresses(const std::wstring& name, const GUID& adapterGuid)
{
    RunNetsh(L"interface ip set address name=\"" + name + L"\" source=dhcp");
    RunNetsh(L"interface ipv6 set interface \"" + name + L"\" managedaddress=enabled");
    const std::string adapterId = BareGuidText(strings::UuidToString(adapterGuid));
    bool deleted = false;
    for (const io::net::local_address_t& address : ListIpv6Addresses()) {
        // Widens the narrow address text char by char for IsAddressOfFamily and the netsh line.
        const std::wstring text(address.address.begin(), address.address.end());
        // Skips addresses of other adapters, text that is not a plain IPv6 address, and link-local
        // addresses.
        if (BareGuidText(address.adapterName) != adapterId || !IsAddressOfFamily(text, AF_INET6) ||
            IsLinkLocal(address.address))
            continue;
        RunNetsh(L"interface ipv6 delete address interface=\"" + name + L"\" address=" + text);
        deleted = true;
    }
    if (deleted)
        RunIpconfig(L"/renew6 \"" + name + L"\"");
}

void CConfigAdaptersCommand::SetStaticIpv4Addresses(const std::wstring& name, const SNetworkAddress& entry, bool& first)
{
    if (!IsValidIpv4Entry(entry)) {
        ToolsLog().Warning(strings::Format("Invalid address entry is skipped: [%1].", DescribeAddressEntry(entry)));
        return;
    }
    // The first valid entry uses "set", which replaces the adapter's addresses, with gateway=none
    // when no gateway is given. Later entries use "add" and leave out the gateway part when it is
    // empty.
    if (first)
        RunNetsh(strings::FormatPositionalW(
            L"interface ipv4 set address source=static name=\"%1\" address=%2 mask=%3 gateway=%4", name,
            entry.IPAddress, entry.NetMask, entry.Gateway.empty() ? std::wstring(L"none") : entry.Gateway));
    else
        RunNetsh(strings::FormatPositionalW(L"interface ipv4 add address name=\"%1\" address=%2 mask=%3 %4", name,
                                            entry.IPAddress, entry.NetMask,
                                            entry.Gateway.empty() ? std::wstring() : L"gateway=" + entry.Gateway));
    // Reached only after a valid entry, so if the first entry is invalid the next valid one still
    // uses "set".
    first = false;
}

void CConfigAdaptersCommand::SetIpv6Address(const std::wstring& name, const SNetworkAddress& entry, bool& first)
{
    if (!IsValidIpv6Entry(entry)) {
        ToolsLog().Warning(strings::Format("Invalid address entry is skipped: [%1].", DescribeAddressEntry(entry)));
        return;
    }
    const std::wstring verb = first ? L"set" : L"add";
    first = false;
    // The mask field holds a prefix length: address 2001:db8::5 with NetMask 64 gives
    // "address=2001:db8::5/64".
    RunNetsh(strings::FormatPositionalW(L"interface ipv6 %1 address interface=\"%2\" address=%3/%4", verb, name,
                                        entry.IPAddress, entry.NetMask));
    if (!entry.Gateway.empty())
        RunNetsh(strings::FormatPositionalW(L"interface ipv6 add route ::/0 interface=\"%1\" %2", name, entry.Gateway));
}

void CConfigAdaptersCommand::DeleteDnsServers(const std::wstring& name)
{
    logging::trace_t trace(ToolsLog(), "Deleting old DNSs");
    RunNetsh(L"interface ipv4 delete dnsservers name=\"" + name + L"\" all");
    RunNetsh(L"interface ipv6 delete dnsservers name=\"" + name + L"\" all");
    trace.Done();
}

void CConfigAdaptersCommand::SetDnsFromDhcp(const std::wstring& name)
{
    logging::trace_t trace(ToolsLog(), "Setting DNS DHCP mode");
    RunNetsh(L"interface ipv4 set dnsservers name=\"" + name + L"\" source=dhcp");
    RunNetsh(L"interface ipv6 set dnsservers name=\"" + name + L"\" source=dhcp");
    trace.Done();
}

void CConfigAdaptersCommand::SetStaticDns(const CNetworkMapping& mapping, const std::wstring& name)
{
    logging::trace_t trace(ToolsLog(), "Setting static DNS mode");
    // Deleting first means a static mapping with no servers ends up with none.
    DeleteDnsServers(name);
    if (!mapping.DnsServers) {
        ToolsLog().Info("DNS addresses list is empty: nothing to set");
    } else {
        // Servers are added in list order, each in the netsh context of its family; validate=no is
        // passed on every add.
        for (const std::wstring& server : *mapping.DnsServers) {
            if (!IsValidDnsServer(server)) {
                ToolsLog().Warning(strings::Format("Invalid DNS server address is skipped: [%1].", Utf8(server)));
                continue;
            }
            const wchar_t* family = IsIpv6DnsServer(server) ? L"ipv6" : L"ipv4";
            RunNetsh(strings::FormatPositionalW(L"interface %1 add dnsservers name=\"%2\" address=%3 validate=no",
                                                family, name, server));
        }
    }
    trace.Done();
}

void CConfigAdaptersCommand::RunNetsh(const std::wstring& arguments)
{
    logging::trace_t trace(ToolsLog(), "netsh " + Utf8(arguments));
    // Each non-blank output line is logged as it arrives.
    const std::uint32_t exitCode = netsh_.Run(arguments, [](const std::string& line) {
        if (!IsBlank(line))
            ToolsLog().Info(line);
    });
    // A non-zero exit is logged and fails only the trace; the caller goes on either way.
    if (exitCode != 0) {
        ToolsLog().Warning(strings::Format("Process exit code: {}", exitCode));
        trace.Fail();
        return;
    }
    trace.EndSilently();
}

void CConfigAdaptersCommand::RunIpconfig(const std::wstring& arguments)
{
    logging::trace_t trace(ToolsLog(), "ipconfig " + Utf8(arguments));
    std::string output;
    // Output is gathered and logged only when the exit code is non-zero.
    const std::uint32_t exitCode = ipconfig_.Run(arguments, [&output](const std::string& line) {
        if (!IsBlank(line))
            output += "\n" + line;
    });
    if (exitCode != 0) {
        ToolsLog().Warning(strings::Format("Process exit code: {}, output:", exitCode) + output);
        trace.Fail();
        return;
    }
    trace.EndSilently();
}

}  // namespace toolssvc
