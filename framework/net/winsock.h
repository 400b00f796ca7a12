#pragma once
// Winsock is started once per process, on the first call that needs it, and
// stays started until the process ends.

namespace io {
namespace net {

// Throws exc::win_sys_exc_t when WSAStartup fails; a later call tries again.
void EnsureWinsock();

}  // namespace net
}  // namespace io
