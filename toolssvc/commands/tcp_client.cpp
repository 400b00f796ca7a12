/*
 * Sends one buffer to one server over TCP. Create opens a dual-stack IPv6 socket, but Connect
 * replaces it with a socket of the first resolved endpoint's family. Connect starts the connection
 * non-blocking and finishes it through select with a 10 s limit. Send posts one overlapped WSASend
 * and waits up to 10 s on its event. On a time-out or a failed wait it cancels the operation and
 * waits for it to end, before the overlapped record on the stack goes away. Winsock must already
 * be started.
 */
#include "toolssvc/commands/tcp_client.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/net/name_resolution.h"
#include "framework/strings/conversion.h"

#include <ws2tcpip.h>
#include <windows.h>

namespace toolssvc {
namespace {

// The longest Send waits for its one operation to finish, in milliseconds.
constexpr DWORD kSendWaitMs = 10000;
// 10000000 µs, that is 10 s, for select to see the connect finish.
constexpr long kConnectWaitUs = 10000000;

std::string ErrorText(int error)
{
    return strings::WideToUtf8NoThrow(GetWinsockErrorText(error));
}

void SetBlocking(SOCKET socket, bool blocking)
{
    // FIONBIO takes non-zero for non-blocking, hence the inverted value; the call's result is not
    // checked.
    u_long nonBlocking = blocking ? 0 : 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
}

// Writable within the time, and no error pending on the socket: a failed
// connection may also read as writable on some stacks.
bool WaitConnected(SOCKET socket)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    timeval timeout = {0, kConnectWaitUs};
    // Anything other than exactly one ready socket is a failure, including a time-out (0) and an
    // error (SOCKET_ERROR).
    if (::select(0, nullptr, &writable, nullptr, &timeout) != 1 || !FD_ISSET(socket, &writable))
        return false;
    int error = 0;
    int size = sizeof(error);
    // SO_ERROR holds the connect's outcome, so a refused connection shows up here.
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0;
}

}  // namespace

std::wstring GetWinsockErrorText(int error)
{
    std::wstring text = exc::SystemMessageText(static_cast<std::uint32_t>(error));
    // An error the system has no text for gets the fixed fallback text.
    if (text.empty())
        return L"Format message failed";
    return text;
}

boost::shared_ptr<CZorvoToolsTCPClient> CZorvoToolsTCPClient::Create(const std::string& host, std::int32_t port)
{
    boost::shared_ptr<CZorvoToolsTCPClient> client(new CZorvoToolsTCPClient(host, port));
    // The socket is made before the client is handed out; if SetDualStack throws, the local
    // socket_t closes it and nothing half-built escapes.
    win::socket_t socket(::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
    if (!socket)
        throw exc::win_sys_exc_t("Cannot create socket for ZorvoToolsTcpClient", ::WSAGetLastError());
    SetDualStack(socket.Get());
    client->socket_ = std::move(socket);
    return client;
}

CZorvoToolsTCPClient::CZorvoToolsTCPClient(std::string host, std::int32_t port) : host_(std::move(host)), port_(port) {}

CZorvoToolsTCPClient::~CZorvoToolsTCPClient() = default;

void CZorvoToolsTCPClient::SetDualStack(SOCKET socket)
{
    DWORD v6Only = 0;
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6Only), sizeof(v6Only)) != 0) {
        const int error = ::WSAGetLastError();
        throw exc::win_sys_exc_t("Can't set IPV6_V6ONLY socket option to %1", "false", error);
    }
}

void CZorvoToolsTCPClient::Connect()
{
    // An already connected client returns at once, so repeated calls cost nothing.
    if (connected_)
        return;
    const std::vector<io::net::resolved_endpoint_t> endpoints =
        io::net::GetAddrInfoFromName(host_, static_cast<std::uint16_t>(port_));
    // Only the first resolved endpoint is tried.
    const io::net::resolved_endpoint_t& endpoint = endpoints.front();
    // Closes the socket from Create, so any failure below leaves socket_ empty.
    socket_.Reset();
    win::socket_t socket(::socket(endpoint.family, endpoint.socketType, endpoint.protocol));
    if (!socket)
        throw exc::runtime_exc_t("socket function failed with error:" + ErrorText(::WSAGetLastError()));
    // Only an IPv6 endpoint needs dual stack.
    if (endpoint.family == AF_INET6)
        SetDualStack(socket.Get());
    socket_ = std::move(socket);
    // Non-blocking mode makes connect return WSAEWOULDBLOCK at once, so the wait can be limited by
    // WaitConnected instead of the system's own connect time-out.
    SetBlocking(socket_.Get(), false);
    if (::connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&endpoint.address),
                  static_cast<int>(endpoint.addressLength)) != 0) {
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            socket_.Reset();
            throw exc::runtime_exc_t("connect function failed with error: " + ErrorText(error));
        }
    }
    // Switches back to blocking for later use; the pending connect is then awaited by
    // WaitConnected.
    SetBlocking(socket_.Get(), true);
    if (!WaitConnected(socket_.Get())) {
        socket_.Reset();
        throw exc::runtime_exc_t("Cannot connect to server: timeout (" + std::to_string(kSendWaitMs) + "ms)");
    }
    connected_ = true;
}

std::uint32_t CZorvoToolsTCPClient::Send(const char* data, std::uint32_t length)
{
    // With nothing to send, the call returns 0 without touching the socket.
    if (data == nullptr || length == 0)
        return 0;
    WSAOVERLAPPED overlapped = {};
    // The event is signalled when the overlapped send completes, and every path below closes it.
    overlapped.hEvent = ::WSACreateEvent();
    WSABUF buffer = {length, const_cast<char*>(data)};
    DWORD sent = 0;
    // A zero return means the send completed at once; the event is then already set, so the wait
    // below returns straight away.
    if (::WSASend(socket_.Get(), &buffer, 1, &sent, 0, &overlapped, nullptr) != 0) {
        const int error = ::WSAGetLastError();
        if (error != WSA_IO_PENDING) {
            ::WSACloseEvent(overlapped.hEvent);
            throw exc::runtime_exc_t("WSASend failed with error: " + ErrorText(error));
        }
    }
    // The last TRUE makes the wait alertable, so queued completion routines can run during it.
    const DWORD wait = ::WSAWaitForMultipleEvents(1, &overlapped.hEvent, TRUE, kSendWaitMs, TRUE);
    // The last error is read right after the wait, before later calls can overwrite it.
    const int waitError = ::WSAGetLastError();
    DWORD flags = 0;
    if (wait == WSA_WAIT_TIMEOUT) {
        // The system still owns the buffer and the overlapped record: cancel
        // the send and wait for its end before both go.
        ::CancelIoEx(reinterpret_cast<HANDLE>(socket_.Get()), &overlapped);
        ::WSAGetOverlappedResult(socket_.Get(), &overlapped, &sent, TRUE, &flags);
        ::WSACloseEvent(overlapped.hEvent);
        return 0;
    }
    if (wait == WSA_WAIT_FAILED) {
        ::CancelIoEx(reinterpret_cast<HANDLE>(socket_.Get()), &overlapped);
        ::WSAGetOverlappedResult(socket_.Get(), &overlapped, &sent, TRUE, &flags);
        ::WSACloseEvent(overlapped.hEvent);
        throw exc::runtime_exc_t("WSAWaitForMultipleEvents failed with error: " + ErrorText(waitError));
    }
    ::WSACloseEvent(overlapped.hEvent);
    // FALSE means no further waiting, since the event has already fired; on success `sent` holds
    // the bytes the system took.
    if (!::WSAGetOverlappedResult(socket_.Get(), &overlapped, &sent, FALSE, &flags))
        throw exc::runtime_exc_t("WSAGetOverlappedResult failed with error: " + ErrorText(::WSAGetLastError()));
    return sent;
}

}  // namespace toolssvc
