/*
 * Sends each log message to the debugger and, once registry settings on the local machine allow
 * it, as a UDP datagram to a configurable address. The first Write opens the socket, starting
 * Winsock and reading the settings. Until then the destination stays at the loopback default set
 * in the constructor. reg_key_a_t wraps the read-only registry access those settings need.
 */
#include "framework/logging/files/debug_output_log.h"

#include "framework/logging/sections.h"
#include "framework/net/winsock.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <exception>

namespace logging {
namespace receiver {
namespace {

class reg_key_a_t {
public:
    explicit reg_key_a_t(const std::string& path)
    {
        HKEY opened = nullptr;
        // Opens the 64-bit registry view, so a 32-bit process reads the same key as a 64-bit one;
        // a key that cannot be opened leaves IsOpen false.
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened) == ERROR_SUCCESS)
            key_.Reset(opened);
    }

    bool IsOpen() const { return static_cast<bool>(key_); }

    bool TryDword(const char* name, DWORD& value) const
    {
        DWORD type = 0, size = sizeof value;
        return ::RegQueryValueExA(key_.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                   ERROR_SUCCESS &&
               type == REG_DWORD && size == sizeof value;
    }

    bool TryString(const char* name, std::string& text) const
    {
        char buffer[256] = {};
        // One byte is held back so the text always ends in a zero, even when the stored value
        // lacks one; a value too large for the buffer makes the query fail.
        DWORD type = 0, size = sizeof buffer - 1;
        if (::RegQueryValueExA(key_.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
                ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return false;
        text.assign(buffer, ::strnlen(buffer, sizeof buffer));
        return true;
    }

private:
    win::hkey_t key_;
};

}  // namespace

const char COutputDebugStringLog::kSettingsKey[] = "SOFTWARE\\ZorvO\\Zorvo Sharefs";

COutputDebugStringLog::COutputDebugStringLog() : COutputDebugStringLog(kSettingsKey) {}

COutputDebugStringLog::COutputDebugStringLog(const std::string& settingsKey) : settingsKey_(settingsKey)
{
    std::memset(&destination_, 0, sizeof destination_);
    destination_.sin_family = AF_INET;
    destination_.sin_port = ::htons(kDefaultPort);
    destination_.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
}

COutputDebugStringLog::~COutputDebugStringLog() = default;

boost::shared_ptr<log_file_t> MakeDebugOutputReceiver()
{
    return boost::shared_ptr<log_file_t>(new COutputDebugStringLog());
}

void COutputDebugStringLog::Write(const std::string& message)
{
    ::OutputDebugStringA(message.c_str());
    if (!socket_ && !OpenSocket())
        return;
    // sendto takes an int length, so a message over INT_MAX is only shown to the debugger.
    if (!udpEnabled_ || message.size() > INT_MAX)
        return;
    ::sendto(socket_.Get(), message.data(), static_cast<int>(message.size()), 0,
             reinterpret_cast<const sockaddr*>(&destination_), sizeof destination_);
}

bool COutputDebugStringLog::OpenSocket()
{
    // Without Winsock started every socket call fails with 10093.
    try {
        io::net::EnsureWinsock();
    } catch (const std::exception&) {
        return false;
    }
    socket_.Reset(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket_)
        return false;
    ReadSettings();
    return true;
}

void COutputDebugStringLog::ReadSettings() noexcept
{
    const reg_key_a_t key(settingsKey_);
    if (!key.IsOpen())
        return;
    DWORD enabled = 0;
    // An explicit zero stops here with host and port unread; a missing value leaves UDP off but
    // still reads host and port into the destination.
    if (key.TryDword("ExtLogEnabled", enabled)) {
        if (enabled == 0)
            return;
        udpEnabled_ = true;
    }
    std::string host;
    if (key.TryString("ExtLogHost", host))
        destination_.sin_addr.s_addr = ::inet_addr(host.c_str());
    DWORD port = 0;
    if (key.TryDword("ExtLogPort", port))
        destination_.sin_port = ::htons(static_cast<std::uint16_t>(port & 0xFFFF));
}

}  // namespace receiver
}  // namespace logging
