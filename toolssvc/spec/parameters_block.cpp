/*
 * Writes the restore specification to a log section as readable lines. Overloads of Text, picked
 * by each value's type, turn numbers, bools and wide texts into UTF-8. The optional overload puts
 * "not specified" in place of an unset value. WriteMapping and WritePing lay out the nested parts,
 * and WriteParameters frames everything between two banners.
 */
#include "toolssvc/spec/parameters_block.h"

#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "framework/strings/decimal_text.h"
#include "framework/strings/number_text.h"

namespace toolssvc {
namespace {

const char kNotSpecified[] = "not specified";

std::string Text(std::uint32_t value)
{
    return strings::ToDecimalString(value);
}
std::string Text(std::int32_t value)
{
    return strings::ToString(static_cast<int>(value));
}
std::string Text(bool value)
{
    return strings::ToString(value);
}
std::string Text(const std::wstring& value)
{
    return strings::WideToUtf8NoThrow(value);
}

// Resolves to one of the overloads above by T, so a set boost::optional<std::wstring> prints its
// UTF-8 text and an unset one prints kNotSpecified.
template <typename T>
std::string Text(const boost::optional<T>& value)
{
    return value ? Text(*value) : std::string(kNotSpecified);
}

// Address texts are plain strings, so here an empty one counts as unset.
std::string TextOrNotSpecified(const std::wstring& value)
{
    return value.empty() ? std::string(kNotSpecified) : Text(value);
}

void WriteMapping(logging::ILogSection& log, std::size_t number, const CNetworkMapping& mapping)
{
    log.Info("Network adapter mapping #" + strings::ToString(static_cast<unsigned long long>(number)) + ":");
    log.Info(strings::Format("  pciSlotNumber:     %1", Text(mapping.PciSlotNumber)));
    log.Info(strings::Format("  deviceInstanceId:  %1", Text(mapping.DeviceInstanceId)));
    log.Info(strings::Format("  isDhcp:            %1", Text(mapping.IsDhcp)));
    // Unset addresses print no ADDRESSES header at all, while an empty list prints the header with
    // nothing under it; unset DNS servers, by contrast, get an explicit line.
    if (mapping.addresses) {
        log.Info("  ADDRESSES:");
        for (const SNetworkAddress& address : *mapping.addresses) {
            log.Info(strings::Format("    address:         %1", TextOrNotSpecified(address.IPAddress)));
            log.Info(strings::Format("    netmask:         %1", TextOrNotSpecified(address.NetMask)));
            log.Info(strings::Format("    gateway:         %1", TextOrNotSpecified(address.Gateway)));
        }
    }
    if (mapping.DnsServers) {
        log.Info("  DNS:");
        for (const std::wstring& server : *mapping.DnsServers)
            log.Info(strings::Format("                     %1", Text(server)));
    } else {
        log.Info("  DNS:               not specified");
    }
}

void WritePing(logging::ILogSection& log, const boost::optional<CPingSpec>& ping)
{
    // A set ping prints "Ping:" with an empty value, and its details follow indented.
    log.Info(strings::Format("Ping:        %1", ping ? std::string() : std::string(kNotSpecified)));
    if (!ping)
        return;
    log.Info(strings::Format("  Ping Interval, sec:      {}", Text(ping->IntervalSec)));
    log.Info(strings::Format("  Retry Count:             {}", Text(ping->RetryCount)));
    log.Info(strings::Format("  Ping From All Addresses: {}", Text(ping->PingFromAllAddresses)));
    // An unset list and an empty one both print a single "not specified" line.
    if (!ping->addresses || ping->addresses->empty()) {
        log.Info("  Destination addresses:   not specified");
        return;
    }
    for (std::size_t i = 0; i < ping->addresses->size(); ++i)
        log.Info(strings::Format("  Destination address #{}: {}", static_cast<unsigned long long>(i + 1),
                                 Text((*ping->addresses)[i])));
}

}  // namespace

void WriteParametersBanner(logging::ILogSection& log)
{
    log.Info("=-=-=-=-=-=-=-=-=-= Service Parameters =-=-=-=-=-=-=-=-=-=");
}

void WriteParameters(logging::ILogSection& log, const CZorvoToolsRestoreSpec& spec)
{
    log.Info("");
    WriteParametersBanner(log);
    log.Info("");
    // The six scalar settings come first; cmdTimeoutSec and delayBeforeCmdSec appear under the
    // labels installAzureToolsTimeout and installAzureToolsDelay.
    log.Info(strings::Format("defaultPolicy:            %1", Text(spec.defaultPolicy)));
    log.Info(strings::Format("uninstallAfterWork:       %1", Text(spec.uninstallAfterWork)));
    log.Info(strings::Format("installAzureTools:        %1", Text(spec.installAzureTools)));
    log.Info(strings::Format("installAzureToolsTimeout: %1 sec", Text(spec.cmdTimeoutSec)));
    log.Info(strings::Format("installAzureToolsDelay:   %1 sec", Text(spec.delayBeforeCmdSec)));
    log.Info(strings::Format("waitAdaptersTimeout:      %1 sec", Text(spec.waitAdaptersTimeout)));
    // An unset mapping list and an empty one both write no mapping lines; the mappings are
    // numbered from 1.
    if (spec.networkMappings) {
        for (std::size_t i = 0; i < spec.networkMappings->size(); ++i)
            WriteMapping(log, i + 1, (*spec.networkMappings)[i]);
    }
    WritePing(log, spec.ping);
    log.Info("");
    WriteParametersBanner(log);
    log.Info("");
}

}  // namespace toolssvc
