#pragma once
// The small blocking TCP client that delivers one document to one server:
// resolve, connect within 10 s, one send awaited for up to 10 s, close on
// release. No framing, nothing is read back. The caller starts Winsock.

#include "framework/win/unique_resource.h"

#include <winsock2.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace toolssvc {

// The system's message text for a Winsock error, line end included, or
// "Format message failed".
std::wstring GetWinsockErrorText(int error);

class CZorvoToolsTCPClient {
public:
    // Opens a dual-stack socket; throws exc::win_sys_exc_t.
    static boost::shared_ptr<CZorvoToolsTCPClient> Create(const std::string& host, std::int32_t port);
    virtual ~CZorvoToolsTCPClient();
    CZorvoToolsTCPClient(const CZorvoToolsTCPClient&) = delete;
    CZorvoToolsTCPClient& operator=(const CZorvoToolsTCPClient&) = delete;

    // Connects to the first endpoint of the host once; throws
    // exc::runtime_exc_t or what the name resolution throws. A failure
    // leaves the client unconnected with no socket.
    void Connect();
    // The bytes sent; 0 for nothing to send or a send not done within 10 s
    // (it is then cancelled and its end awaited). Throws exc::runtime_exc_t.
    std::uint32_t Send(const char* data, std::uint32_t length);

    bool IsConnected() const { return connected_; }

private:
    CZorvoToolsTCPClient(std::string host, std::int32_t port);

    // Lets an IPv6 socket also reach IPv4 servers through IPv4-mapped
    // addresses; with the system's default every such connect fails. Throws
    // exc::win_sys_exc_t on failure; the socket's owner then closes it.
    static void SetDualStack(SOCKET socket);

    std::string host_;
    std::int32_t port_;
    bool connected_ = false;
    win::socket_t socket_;
};

}  // namespace toolssvc
