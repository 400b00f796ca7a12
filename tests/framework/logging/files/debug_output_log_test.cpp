/*
 * Tests the UDP copy made by the debug-output log receiver. Each test writes settings under a
 * scratch registry key and builds a log whose COutputDebugStringLog reads that key. A loopback UDP
 * socket collects whatever is sent. The tests expect one datagram per entry holding all its lines,
 * nothing while the enable flag is zero, and the default port on loopback when host and port are
 * missing. The last test checks that the dbg section is enabled and keeps its own thread indent.
 */
#include "framework/logging/files/debug_output_log.h"

#include "framework/logging/log.h"
#include "framework/logging/log_section.h"
#include "framework/logging/sections.h"
#include "framework/net/winsock.h"
#include "framework/strings/conversion.h"
#include "support/scratch_key.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <ws2tcpip.h>

#include <string>
#include <vector>

namespace {

// A UDP socket bound to a free port of 127.0.0.1.
class udp_listener_t {
public:
    // With port 0 the system picks a free port, which getsockname reads back. A failed bind is
    // recorded rather than thrown, so tests can assert or skip. The 500 ms receive timeout is what
    // ends Receive's loop.
    explicit udp_listener_t(std::uint16_t port = 0)
    {
        io::net::EnsureWinsock();
        socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(port);
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        int length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ::ntohs(address.sin_port);
        DWORD timeout = 500;
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    }
    // Copying is deleted so that only one object ever closes the socket.
    ~udp_listener_t() { ::closesocket(socket_); }
    udp_listener_t(const udp_listener_t&) = delete;
    udp_listener_t& operator=(const udp_listener_t&) = delete;

    bool IsBound() const { return bound_; }
    std::uint16_t Port() const { return port_; }

    // Every datagram that arrives before a wait of half a second ends empty.
    std::vector<std::string> Receive()
    {
        std::vector<std::string> datagrams;
        char buffer[65536];
        for (;;) {
            // recv returns a negative value when the timeout runs out, which ends the loop. Each
            // other return is one whole datagram.
            const int received = ::recv(socket_, buffer, sizeof buffer, 0);
            if (received < 0)
                return datagrams;
            datagrams.emplace_back(buffer, static_cast<std::size_t>(received));
        }
    }

private:
    SOCKET socket_;
    bool bound_ = false;
    std::uint16_t port_ = 0;
};

class DebugOutputLogTest : public ::testing::Test {
protected:
    // A log whose receiver reads its settings from the scratch key.
    boost::shared_ptr<logging::log_t> MakeLog()
    {
        const auto log = boost::make_shared<logging::log_t>();
        // The receiver takes the key path as UTF-8. receiver_ is kept so tests can query the
        // destination and the enabled state.
        receiver_ = boost::make_shared<logging::receiver::COutputDebugStringLog>(strings::WideToUtf8(key_.Path()));
        log->SetReceiver(receiver_);
        return log;
    }

    test::scratch_key_t key_{HKEY_LOCAL_MACHINE};
    boost::shared_ptr<logging::receiver::COutputDebugStringLog> receiver_;
};

TEST_F(DebugOutputLogTest, EachEntryIsOneDatagramWithAllItsLines)
{
    udp_listener_t listener;
    ASSERT_TRUE(listener.IsBound());
    // The stored port has bit 16 set above the listener's port, yet the datagrams must still
    // arrive, so only the low 16 bits may count. For example, 0x10000 | 50000 must reach port
    // 50000.
    key_.Put(L"ExtLogEnabled", REG_DWORD, test::NumberBytes(DWORD(1)));
    key_.PutText(L"ExtLogHost", REG_SZ, L"127.0.0.1");
    key_.Put(L"ExtLogPort", REG_DWORD, test::NumberBytes(DWORD(0x10000u | listener.Port())));
    const auto log = MakeLog();
    logging::log_section_t section("dbg", log);
    section.Info("first");
    section.Warning("two\nlines");
    const std::vector<std::string> datagrams = listener.Receive();
    ASSERT_EQ(2u, datagrams.size());
    // The first newline of the first datagram is its last byte, so a single-line entry is exactly
    // one line.
    EXPECT_EQ(datagrams[0].size() - 1, datagrams[0].find('\n'));
    EXPECT_NE(std::string::npos, datagrams[0].find("dbg      | first\n"));
    // Later lines of a multi-line entry carry ">>  |" where the level would stand. The datagram
    // ends with a newline and holds no zero byte.
    EXPECT_NE(std::string::npos, datagrams[1].find("dbg      | WARN|two\n"));
    EXPECT_NE(std::string::npos, datagrams[1].find("dbg      | >>  |lines\n"));
    EXPECT_EQ('\n', datagrams[1].back());
    EXPECT_EQ(std::string::npos, datagrams[1].find('\0'));
}

TEST_F(DebugOutputLogTest, SwitchedOffSendsNothingWhateverTheOtherValuesSay)
{
    udp_listener_t listener;
    ASSERT_TRUE(listener.IsBound());
    // Enable is 0 while host and port are valid. Nothing may arrive within the timeout, and the
    // receiver must report the copy as off.
    key_.Put(L"ExtLogEnabled", REG_DWORD, test::NumberBytes(DWORD(0)));
    key_.PutText(L"ExtLogHost", REG_SZ, L"127.0.0.1");
    key_.Put(L"ExtLogPort", REG_DWORD, test::NumberBytes(DWORD(listener.Port())));
    const auto log = MakeLog();
    logging::log_section_t section("dbg", log);
    section.Info("not sent");
    EXPECT_TRUE(listener.Receive().empty());
    EXPECT_FALSE(receiver_->IsUdpCopyEnabled());
}

TEST_F(DebugOutputLogTest, WithoutHostAndPortDatagramsGoToTheDefaultListener)
{
    key_.Put(L"ExtLogEnabled", REG_DWORD, test::NumberBytes(DWORD(1)));
    // Only the enable flag is set. The listener binds the default port before anything is logged
    // so it can catch the datagram. The destination checks run even if that bind failed, and only
    // then is the test skipped.
    udp_listener_t listener(logging::receiver::COutputDebugStringLog::kDefaultPort);
    const auto log = MakeLog();
    logging::log_section_t section("dbg", log);
    section.Info("to the default");
    EXPECT_TRUE(receiver_->IsUdpCopyEnabled());
    EXPECT_EQ(::htons(37183), receiver_->GetDestination().sin_port);
    EXPECT_EQ(::htonl(INADDR_LOOPBACK), receiver_->GetDestination().sin_addr.s_addr);
    if (!listener.IsBound())
        GTEST_SKIP() << "port 37183 is taken on this machine";
    const std::vector<std::string> datagrams = listener.Receive();
    ASSERT_EQ(1u, datagrams.size());
    EXPECT_NE(std::string::npos, datagrams[0].find("to the default\n"));
}

TEST(DebugSectionTest, TheDbgSectionWritesToALogOfItsOwn)
{
    // The dbg section is not disabled, and its ThreadIndent is a different object from the
    // singleton log's, so indenting one does not shift the other.
    logging::log_section_t& dbg = logging::Section(logging::section_id_t::dbg);
    EXPECT_FALSE(dbg.IsDisabled());
    EXPECT_NE(&logging::log_t::Instance()->ThreadIndent(), &dbg.ThreadIndent());
    dbg.Info("only for the debugger");
}

}  // namespace
