#include "framework/net/winsock.h"

#include "framework/exc/win_sys_exc.h"

#include <winsock2.h>

namespace io {
namespace net {
namespace {

class winsock_session_t {
public:
    winsock_session_t()
    {
        WSADATA data;
        const int result = ::WSAStartup(MAKEWORD(2, 2), &data);
        if (result != 0)
            throw exc::win_sys_exc_t("Failed to start Windows Sockets.", static_cast<std::uint32_t>(result));
    }
    // No WSACleanup: other objects may still use sockets while the process exits.
};

}  // namespace

void EnsureWinsock()
{
    // A throwing constructor leaves the static unmade, so the next call retries.
    static const winsock_session_t session;
    (void)session;
}

}  // namespace net
}  // namespace io
