/*
 * Builds a text dump of network adapters read through the registry adapter interface: one numbered
 * block per adapter between two banner lines. adapter_block_t reads each field inside its own
 * lambda, so a getter that throws turns only that line into "n/a", and the rest of the adapter and
 * the later adapters are still written. The block keeps the first failure's text and logs a single
 * warning for it, after the adapter's lines and closing blank line.
 */
#include "toolssvc/commands/adapter_table.h"

#include "toolssvc/service_values.h"

#include "framework/format/format.h"
#include "framework/strings/uuid_text.h"

#include <boost/algorithm/string/join.hpp>

#include <exception>
#include <functional>
#include <vector>

namespace toolssvc {
namespace {

// Written both before and after the blocks; BuildAdapterTable puts a newline before the first and
// an extra blank line after the last.
const wchar_t kBanner[] = L"------------------------------------ADAPTERS------------------------------------";
const wchar_t kNotAvailable[] = L"n/a";

std::wstring Number(long long value)
{
    return std::to_wstring(value);
}

std::wstring Flag(bool value)
{
    return value ? L"1" : L"0";
}

std::wstring List(const std::vector<std::wstring>& items)
{
    return boost::algorithm::join(items, L", ");
}

// Writes the lines of one adapter; the first failure is kept for its warning.
class adapter_block_t {
public:
    explicit adapter_block_t(std::wstring& table) : table_(table) {}

    // The value is computed before anything is appended, so a throwing getter never leaves a
    // half-written line; the label gets "n/a" instead.
    void Line(const wchar_t* indent, const wchar_t* label, const std::function<std::wstring()>& value)
    {
        std::wstring text;
        try {
            text = value();
        } catch (const std::exception& e) {
            Unreadable(indent, label, e);
            return;
        }
        Append(indent, label, text);
    }

    // If the list itself cannot be read, one "Interfaces:" line showing n/a stands for all of
    // them; otherwise each interface writes its own fields at a double indent, with no header line
    // of its own.
    void Interfaces(const registry::IRegistryNetworkAdapter& adapter)
    {
        registry::network_interfaces_t interfaces;
        try {
            interfaces = adapter.GetInterfaces();
        } catch (const std::exception& e) {
            Unreadable(L"\t", L"Interfaces:          ", e);
            return;
        }
        for (const auto& item : interfaces)
            Interface(*item);
    }

    // `number` is the block header's 1-based number, so the third adapter warns about adapter #3.
    void WarnOnFailure(std::size_t number) const
    {
        if (failed_)
            ToolsLog().Warning(strings::Format("Some fields of adapter #%1 cannot be read and are shown as n/a: %2",
                                               number, failure_));
    }

private:
    void Append(const wchar_t* indent, const wchar_t* label, const std::wstring& text)
    {
        table_ += indent;
        table_ += label;
        table_ += text;
        table_ += L"\n";
    }

    // Only the first exception's text is kept; later failures still print n/a but do not change
    // the warning.
    void Unreadable(const wchar_t* indent, const wchar_t* label, const std::exception& e)
    {
        Append(indent, label, kNotAvailable);
        if (!failed_)
            failure_ = e.what();
        failed_ = true;
    }

    void Interface(const registry::CRegistryNetworkInterface& item)
    {
        const auto& tcpip = *item.GetTcpipInterface();
        Line(L"\t\t", L"Id:                  ", [&] { return strings::UuidToWString(item.GetGuid()); });
        // Any nonzero EnableDHCP shows as 1, zero as 0.
        Line(L"\t\t", L"Enable Dhcp:         ", [&] { return Flag(tcpip.EnableDHCP.Get() != 0); });
        Line(L"\t\t", L"IPs:                 ", [&] { return List(tcpip.IPAddress.Get()); });
        Line(L"\t\t", L"Name Servers:        ", [&] { return List(item.GetNameServers()); });
        Line(L"\t\t", L"Subnet Masks:        ", [&] { return List(tcpip.SubnetMask.Get()); });
        Line(L"\t\t", L"Default Gateways:    ", [&] { return List(tcpip.DefaultGateway.Get()); });
        // The WINS line comes from the NetBT interface, while the other address lines come from
        // the TCP/IP one.
        Line(L"\t\t", L"Wins Servers:        ", [&] { return List(item.GetNetbtInterface()->NameServerList.Get()); });
    }

    std::wstring& table_;
    bool failed_ = false;
    // The first failure's text.
    std::string failure_;
};

void AppendAdapter(std::wstring& table, std::size_t number, const registry::IRegistryNetworkAdapter& adapter)
{
    // The header is written before the block, so it appears even when every field fails.
    table += L"Adapter #" + std::to_wstring(number) + L"\n";
    adapter_block_t block(table);
    block.Line(L"\t", L"Network adapter:     ", [&] { return adapter.GetDescription(); });
    block.Line(L"\t", L"Id:                  ", [&] { return strings::UuidToWString(adapter.GetGuid()); });
    block.Line(L"\t", L"Class:               ", [&] { return adapter.GetClass(); });
    block.Line(L"\t", L"ClassId:             ", [&] { return strings::UuidToWString(adapter.GetClassGuid()); });
    block.Line(L"\t", L"Connection:          ", [&] { return adapter.GetConnectionName(); });
    block.Line(L"\t", L"Linked:              ", [&] { return Flag(adapter.IsLinked()); });
    block.Line(L"\t", L"Configflags          ", [&] { return Number(adapter.GetConfigFlags()); });
    block.Line(L"\t", L"PciSlotNumber        ", [&] { return Number(adapter.GetPciSlotNumber()); });
    block.Line(L"\t", L"DeviceInstanceIndex: ", [&] { return Number(adapter.GetInstanceIndex()); });
    block.Line(L"\t", L"PnpInstanceId:       ", [&] { return adapter.GetPnpInstanceId(); });
    block.Interfaces(adapter);
    // A blank line closes the block; the warning comes after it and goes to the log, never into
    // the table.
    table += L"\n";
    block.WarnOnFailure(number);
}

}  // namespace

std::wstring BuildAdapterTable(const registry::network_adapters_t& adapters)
{
    // Numbering starts at 1 and follows the order of `adapters`; an empty list yields only the two
    // banners.
    std::wstring table = std::wstring(L"\n") + kBanner + L"\n";
    std::size_t number = 0;
    for (const auto& adapter : adapters)
        AppendAdapter(table, ++number, *adapter);
    table += std::wstring(kBanner) + L"\n\n";
    return table;
}

}  // namespace toolssvc
