// A server that receives the service's NetConfig documents in a whole run of
// the service: it listens on 127.0.0.1 at the given port and appends what each
// connection sent, up to its close, to the output file, followed by a line end.
//
//   netconfig_listener <port> <output file>
//
// It writes "listening on 127.0.0.1:<port>" to standard output once it accepts
// connections, and runs until it is ended, at most ten minutes. As an ordinary
// Wine process of the prefix it also keeps Wine's services running.

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr DWORD kLifetimeMs = 600000;

void AppendDocument(const std::wstring& path, const std::string& document)
{
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string bytes = document + "\n";
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

std::string ReceiveUntilClosed(SOCKET connection)
{
    std::string document;
    char buffer[4096];
    int received = 0;
    while ((received = ::recv(connection, buffer, sizeof(buffer), 0)) > 0)
        document.append(buffer, received);
    return document;
}

SOCKET Listen(unsigned short port)
{
    const SOCKET server = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (server == INVALID_SOCKET)
        return server;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(server, 8) != 0) {
        ::closesocket(server);
        return INVALID_SOCKET;
    }
    return server;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: netconfig_listener <port> <output file>\n");
        return 2;
    }
    const unsigned long port = std::wcstoul(argv[1], nullptr, 10);
    const std::wstring output = argv[2];
    WSADATA data;
    if (port == 0 || port > 65535 || ::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 2;
    const SOCKET server = Listen(static_cast<unsigned short>(port));
    if (server == INVALID_SOCKET) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%lu: %d\n", port, ::WSAGetLastError());
        return 1;
    }
    std::printf("listening on 127.0.0.1:%lu\n", port);
    std::fflush(stdout);

    const ULONGLONG end = ::GetTickCount64() + kLifetimeMs;
    while (::GetTickCount64() < end) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(server, &readable);
        timeval timeout = {1, 0};
        if (::select(0, &readable, nullptr, nullptr, &timeout) != 1)
            continue;
        const SOCKET connection = ::accept(server, nullptr, nullptr);
        if (connection == INVALID_SOCKET)
            continue;
        AppendDocument(output, ReceiveUntilClosed(connection));
        ::closesocket(connection);
    }
    ::closesocket(server);
    ::WSACleanup();
    return 0;
}
