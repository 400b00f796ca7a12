/*
 * Sends each notification server in the spec an XML NetConfig message carrying its ticket id and
 * the guest's adapters, over TCP. Execute keeps Winsock started for its whole run. The adapter
 * visitor defaults to the system's adapter list; each adapter becomes a NetworkAdapter element,
 * with IsReconfig taken from the connection names the network configuration recorded. A failure
 * with one server is logged and the next server is still tried.
 */
#include "toolssvc/commands/notify_servers_command.h"

#include "toolssvc/commands/tcp_client.h"
#include "toolssvc/log_text.h"
#include "toolssvc/service_values.h"

#include "framework/exc/exc_base.h"
#include "framework/format/format.h"
#include "framework/logging/trace.h"
#include "framework/net/adapter_addresses.h"
#include "framework/strings/conversion.h"
#include "framework/xml/xml_document.h"
#include "framework/xml/xml_node.h"

#include <ws2tcpip.h>
#include <netioapi.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>

namespace toolssvc {
namespace {

std::string AddressText(const SOCKET_ADDRESS& address)
{
    // Empty when the sockaddr is null or the conversion fails; length goes in as the buffer size.
    char buffer[256] = {};
    DWORD length = sizeof(buffer);
    if (address.lpSockaddr == nullptr ||
        ::WSAAddressToStringA(address.lpSockaddr, static_cast<DWORD>(address.iSockaddrLength), nullptr, buffer,
                              &length) != 0)
        return std::string();
    return buffer;
}

void VisitSystemAdapters(const CNotifyServersCommand::adapter_visitor_t& visit)
{
    // The buffer holds the adapter records and stays alive while each one is visited.
    const io::net::adapter_addresses_t buffer = io::net::CollectNetworkAdapters();
    for (const IP_ADAPTER_ADDRESSES* adapter = io::net::FirstAdapter(buffer); adapter != nullptr;
         adapter = adapter->Next)
        visit(*adapter);
}

// Balances one start of Winsock.
class CWinsockScope {
public:
    CWinsockScope()
    {
        WSADATA data;
        // Asks for Winsock 2.2; a failure throws out of Execute before any server is notified.
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("WSA init error");
    }
    // Runs only for a scope whose constructor did not throw, so each successful start gets one
    // cleanup.
    ~CWinsockScope() { ::WSACleanup(); }
    CWinsockScope(const CWinsockScope&) = delete;
    CWinsockScope& operator=(const CWinsockScope&) = delete;
};

}  // namespace

std::string GetGatewayAddressesText(const IP_ADAPTER_ADDRESSES& adapter)
{
    std::string text;
    for (const IP_ADAPTER_GATEWAY_ADDRESS_LH* gateway = adapter.FirstGatewayAddress; gateway != nullptr;
         gateway = gateway->Next)
        text += (text.empty() ? "{" : ", {") + AddressText(gateway->Address) + "}";
    return text;
}

std::string GetNetMaskText(const IP_ADAPTER_UNICAST_ADDRESS& address)
{
    const sockaddr* socketAddress = address.Address.lpSockaddr;
    if (socketAddress == nullptr)
        return std::string();
    const ULONG length = address.OnLinkPrefixLength;
    if (socketAddress->sa_family == AF_INET6)
        return length <= 128 ? std::to_string(length) : std::string();
    ULONG mask = 0;
    if (socketAddress->sa_family != AF_INET || length > 32 || ::ConvertLengthToIpv4Mask(length, &mask) != NO_ERROR)
        return std::string();
    in_addr maskAddress = {};
    maskAddress.S_un.S_addr = mask;
    char buffer[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &maskAddress, buffer, sizeof(buffer)) ? buffer : std::string();
}

int ParsePort(const std::wstring& text)
{
    // Spaces and tabs at both ends are ignored: " 8080 " gives 8080. Blank text, non-digits, more
    // than five digits, or a value above 65535 give 0.
    const std::size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return 0;
    const std::size_t last = text.find_last_not_of(L" \t");
    const std::wstring digits = text.substr(first, last - first + 1);
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return 0;
    const int port = std::stoi(digits);
    return port <= 65535 ? port : 0;
}

CNotifyServersCommand::CNotifyServersCommand(CCommandContext& context)
    : context_(context), adapters_(VisitSystemAdapters)
{
}

void CNotifyServersCommand::Execute()
{
    logging::trace_t trace(ToolsLog(), "---->Notifying servers");
    CWinsockScope winsock;
    // Winsock is started even when there is nothing to send.
    if (!context_.spec.notifications) {
        ToolsLog().Warning("Skipping notify servers");
        trace.EndSilently();
        return;
    }
    const std::vector<CNotifyAfterNetworkConfiguration> servers = *context_.spec.notifications;
    for (const CNotifyAfterNetworkConfiguration& server : servers)
        NotifyServer(server);
    trace.Done();
}

void CNotifyServersCommand::NotifyServer(const CNotifyAfterNetworkConfiguration& server)
{
    // A server without address, port or ticket is skipped with no log line.
    if (!server.Address || !server.Port || !server.TicketId)
        return;
    const std::string address = Utf8(*server.Address);
    const std::string portText = Utf8(*server.Port);
    logging::trace_t trace(ToolsLog(), "Notifying server " + address + ":" + portText);
    try {
        // Built before the port check, so an invalid port still costs one pass over the adapters;
        // any exception in this block is logged, and the loop goes on to the next server.
        const std::string message = BuildMessage(*server.TicketId);
        // A cut or defaulted port could hand the ticket to another service.
        const int port = ParsePort(*server.Port);
        if (port == 0)
            throw exc::runtime_exc_t("Invalid port: [%1].", portText);
        const boost::shared_ptr<CZorvoToolsTCPClient> client = CZorvoToolsTCPClient::Create(address, port);
        client->Connect();
        client->Send(message.data(), static_cast<std::uint32_t>(message.size()));
        trace.Done();
    } catch (const std::exception& e) {
        ToolsLog().Error(e);
        trace.Fail();
    }
}

std::string CNotifyServersCommand::BuildMessage(const std::wstring& ticketId)
{
    XmlDocument document = XmlDocument::CreateDocument("1.0", "utf-8", "");
    XmlNode root = document.GetDocumentNode().AddChild("NetConfig");
    root.SetAttribute("TicketId", Utf8(ticketId));
    // Adds one NetworkAdapter child per adapter, in the order the visitor yields them.
    adapters_([this, &root](const IP_ADAPTER_ADDRESSES& adapter) {
        XmlNode element = root.AddChild("NetworkAdapter");
        WriteAdapterElement(adapter, element);
    });
    return document.ToString();
}

void CNotifyServersCommand::WriteAdapterElement(const IP_ADAPTER_ADDRESSES& adapter, XmlNode& element) const
{
    // A null name or description is written as an empty attribute.
    const std::wstring name = adapter.FriendlyName ? adapter.FriendlyName : L"";
    const std::vector<std::wstring>& configured = context_.configuredConnectionNames;
    element.SetAttribute("Adapter", Utf8(name));
    element.SetAttribute("Description", Utf8(adapter.Description ? adapter.Description : L""));
    element.SetAttribute("IsDhcp", (adapter.Flags & IP_ADAPTER_DHCP_ENABLED) ? "true" : "false");
    // A case-sensitive exact match against the names the configuration command recorded.
    element.SetAttribute("IsReconfig",
                         std::find(configured.begin(), configured.end(), name) != configured.end() ? "true" : "false");
    element.SetAttribute("DefaultGateway", GetGatewayAddressesText(adapter));
    // One IPConfig child per unicast address, IPv4 and IPv6 alike.
    for (const IP_ADAPTER_UNICAST_ADDRESS* address = adapter.FirstUnicastAddress; address != nullptr;
         address = address->Next) {
        XmlNode config = element.AddChild("IPConfig");
        config.SetAttribute("Address", AddressText(address->Address));
        config.SetAttribute("NetMask", GetNetMaskText(*address));
    }
}

}  // namespace toolssvc
