#pragma once
// Tells the servers of the restore specification what the restored
// machine's network looks like now: for each server one "NetConfig" document
// with every adapter, its addresses, masks, gateways and DHCP state, the
// adapters the network configuration re-configured marked, and the server's
// ticket, sent over one TCP connection. No reply is read.

#include "toolssvc/command.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <string>

class XmlNode;

namespace toolssvc {

// "{a}, {b}" of the adapter's gateways; empty without gateways.
std::string GetGatewayAddressesText(const IP_ADAPTER_ADDRESSES& adapter);
// The mask of a unicast address from its on-link prefix length: dotted for
// IPv4 (empty for a length that is no IPv4 mask), decimal for IPv6.
std::string GetNetMaskText(const IP_ADAPTER_UNICAST_ADDRESS& address);
// A port of 1 to 65535 in decimal, blanks around it allowed; 0 for anything else.
int ParsePort(const std::wstring& text);

class CNotifyServersCommand : public IZorvoToolsCommand {
public:
    using adapter_visitor_t = std::function<void(const IP_ADAPTER_ADDRESSES&)>;
    // Hands every adapter of the system to the visitor, in the system's order.
    using adapter_list_t = std::function<void(const adapter_visitor_t&)>;

    // The context outlives the command.
    explicit CNotifyServersCommand(CCommandContext& context);

    // Throws "WSA init error" when Winsock cannot start; a failing server is
    // logged and the next one is notified.
    void Execute() override;
    // Never throws a standard exception: it is logged.
    void NotifyServer(const CNotifyAfterNetworkConfiguration& server);
    // The printed document, UTF-8.
    std::string BuildMessage(const std::wstring& ticketId);
    void WriteAdapterElement(const IP_ADAPTER_ADDRESSES& adapter, XmlNode& element) const;

    // Seam of the tests: the system's adapters unless set.
    void SetAdapterList(adapter_list_t list) { adapters_ = std::move(list); }

private:
    CCommandContext& context_;
    adapter_list_t adapters_;
};

}  // namespace toolssvc
