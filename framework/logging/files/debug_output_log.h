#pragma once
// The receiver of the "dbg" section: every message goes to the debugger and,
// when the external-log settings switch it on, as one UDP datagram to a
// listener (127.0.0.1 port 37183 unless the settings name another).

#include "framework/logging/receiver.h"
#include "framework/win/unique_resource.h"

#include <winsock2.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace logging {
namespace receiver {

class COutputDebugStringLog : public log_file_t {
public:
    // Under HKEY_LOCAL_MACHINE: "ExtLogEnabled", "ExtLogHost", "ExtLogPort".
    static const char kSettingsKey[];
    static const std::uint16_t kDefaultPort = 37183;

    COutputDebugStringLog();
    // Reads the settings from another key of HKEY_LOCAL_MACHINE.
    explicit COutputDebugStringLog(const std::string& settingsKey);
    ~COutputDebugStringLog() override;
    COutputDebugStringLog(const COutputDebugStringLog&) = delete;
    COutputDebugStringLog& operator=(const COutputDebugStringLog&) = delete;

    // The socket and the settings are made on the first write; a socket that
    // cannot be made is tried again by the next write.
    void Write(const std::string& message) override;
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

    bool IsUdpCopyEnabled() const { return udpEnabled_; }
    const sockaddr_in& GetDestination() const { return destination_; }

private:
    bool OpenSocket();
    void ReadSettings() noexcept;

    const std::string path_;
    const std::string terminator_ = "\n";
    std::string settingsKey_;
    bool udpEnabled_ = false;
    sockaddr_in destination_;
    win::socket_t socket_;
};

}  // namespace receiver
}  // namespace logging
