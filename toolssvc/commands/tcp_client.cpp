#include "toolssvc/commands/tcp_client.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/net/name_resolution.h"
#include "framework/strings/conversion.h"

#include <ws2tcpip.h>
#include <windows.h>

namespace toolssvc {
namespace {

constexpr DWORD kSendWaitMs = 10000;
constexpr long kConnectWaitUs = 10000000;

std::string ErrorText(int error)
{
    return strings::WideToUtf8NoThrow(GetWinsockErrorText(error));
}

void SetBlocking(SOCKET socket, bool blocking)
{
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
    if (::select(0, nullptr, &writable, nullptr, &timeout) != 1 || !FD_ISSET(socket, &writable))
        return false;
    int error = 0;
    int size = sizeof(error);
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0;
}

}  // namespace

std::wstring GetWinsockErrorText(int error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0,
        nullptr);
    if (length == 0 || buffer == nullptr)
        return L"Format message failed";
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    return text;
}

boost::shared_ptr<CZorvoToolsTCPClient> CZorvoToolsTCPClient::Create(const std::string& host, std::int32_t port)
{
    boost::shared_ptr<CZorvoToolsTCPClient> client(new CZorvoToolsTCPClient(host, port));
    const SOCKET socket = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        throw exc::win_sys_exc_t("Cannot create socket for ZorvoToolsTcpClient", ::WSAGetLastError());
    SetDualStack(socket);
    client->ReplaceSocket(socket);
    return client;
}

CZorvoToolsTCPClient::CZorvoToolsTCPClient(std::string host, std::int32_t port) : host_(std::move(host)), port_(port)
{
}

CZorvoToolsTCPClient::~CZorvoToolsTCPClient()
{
    ReplaceSocket(INVALID_SOCKET);
}

void CZorvoToolsTCPClient::SetDualStack(SOCKET socket)
{
    DWORD v6Only = 0;
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6Only), sizeof(v6Only)) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(socket);
        throw exc::win_sys_exc_t("Can't set IPV6_V6ONLY socket option to %1", "false", error);
    }
}

void CZorvoToolsTCPClient::ReplaceSocket(SOCKET socket)
{
    if (socket_ != INVALID_SOCKET)
        ::closesocket(socket_);
    socket_ = socket;
}

void CZorvoToolsTCPClient::Connect()
{
    if (connected_)
        return;
    const std::vector<io::net::resolved_endpoint_t> endpoints =
        io::net::GetAddrInfoFromName(host_, static_cast<std::uint16_t>(port_));
    const io::net::resolved_endpoint_t& endpoint = endpoints.front();
    ReplaceSocket(INVALID_SOCKET);
    const SOCKET socket = ::socket(endpoint.family, endpoint.socketType, endpoint.protocol);
    if (socket == INVALID_SOCKET)
        throw exc::runtime_exc_t("socket function failed with error:" + ErrorText(::WSAGetLastError()));
    if (endpoint.family == AF_INET6)
        SetDualStack(socket);
    ReplaceSocket(socket);
    SetBlocking(socket_, false);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&endpoint.address),
                  static_cast<int>(endpoint.addressLength)) != 0) {
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            ReplaceSocket(INVALID_SOCKET);
            throw exc::runtime_exc_t("connect function failed with error: " + ErrorText(error));
        }
    }
    SetBlocking(socket_, true);
    if (!WaitConnected(socket_)) {
        ReplaceSocket(INVALID_SOCKET);
        throw exc::runtime_exc_t("Cannot connect to server: timeout (" + std::to_string(kSendWaitMs) + "ms)");
    }
    connected_ = true;
}

std::uint32_t CZorvoToolsTCPClient::Send(const char* data, std::uint32_t length)
{
    if (data == nullptr || length == 0)
        return 0;
    WSAOVERLAPPED overlapped = {};
    overlapped.hEvent = ::WSACreateEvent();
    WSABUF buffer = {length, const_cast<char*>(data)};
    DWORD sent = 0;
    if (::WSASend(socket_, &buffer, 1, &sent, 0, &overlapped, nullptr) != 0) {
        const int error = ::WSAGetLastError();
        if (error != WSA_IO_PENDING) {
            ::WSACloseEvent(overlapped.hEvent);
            throw exc::runtime_exc_t("WSASend failed with error: " + ErrorText(error));
        }
    }
    const DWORD wait = ::WSAWaitForMultipleEvents(1, &overlapped.hEvent, TRUE, kSendWaitMs, TRUE);
    const int waitError = ::WSAGetLastError();
    DWORD flags = 0;
    if (wait == WSA_WAIT_TIMEOUT) {
        // The system still owns the buffer and the overlapped record: cancel
        // the send and wait for its end before both go.
        ::CancelIoEx(reinterpret_cast<HANDLE>(socket_), &overlapped);
        ::WSAGetOverlappedResult(socket_, &overlapped, &sent, TRUE, &flags);
        ::WSACloseEvent(overlapped.hEvent);
        return 0;
    }
    if (wait == WSA_WAIT_FAILED) {
        ::CancelIoEx(reinterpret_cast<HANDLE>(socket_), &overlapped);
        ::WSAGetOverlappedResult(socket_, &overlapped, &sent, TRUE, &flags);
        ::WSACloseEvent(overlapped.hEvent);
        throw exc::runtime_exc_t("WSAWaitForMultipleEvents failed with error: " + ErrorText(waitError));
    }
    ::WSACloseEvent(overlapped.hEvent);
    if (!::WSAGetOverlappedResult(socket_, &overlapped, &sent, FALSE, &flags))
        throw exc::runtime_exc_t("WSAGetOverlappedResult failed with error: " + ErrorText(::WSAGetLastError()));
    return sent;
}

}  // namespace toolssvc
