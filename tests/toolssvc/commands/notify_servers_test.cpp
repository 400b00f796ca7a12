// Server notification and its TCP client against listeners on 127.0.0.1:
// the NetConfig document, the port checks, failing servers and the send
// time-out.

#include "toolssvc/commands/notify_servers_command.h"
#include "toolssvc/commands/tcp_client.h"

#include "support/log_capture.h"

#include "framework/xml/xml_node.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using toolssvc::CNotifyAfterNetworkConfiguration;
using Clock = std::chrono::steady_clock;

// Initializes Winsock 2.2 for as long as the object lives. As the first member of each fixture, it
// is built before the command and the context and torn down after them.
class WinsockScope {
public:
    WinsockScope()
    {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockScope() { ::WSACleanup(); }
};

// Accepts connections on 127.0.0.1 and keeps what each sent until it closed;
// a silent listener accepts but never reads.
class Listener {
public:
    // Binds loopback port 0 so the system picks a free port, then reads that port back with
    // getsockname before listening. The serving thread starts last, so Serve only ever sees
    // socket_ and port_ already set.
    explicit Listener(bool reads = true) : reads_(reads)
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // NOLINTNEXTLINE(bugprone-unused-return-value): a failed bind leaves port 0, which the tests then fail on.
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        int size = sizeof(address);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::listen(socket_, 8);
        thread_ = std::thread([this] { Serve(); });
    }

    // stop_ is set before the join because Serve checks it after each 50 ms select time-out. The
    // listening socket is closed only once the thread that selects on it has ended.
    ~Listener()
    {
        stop_ = true;
        thread_.join();
        ::closesocket(socket_);
    }

    int Port() const { return port_; }

    // Returns a copy taken under the lock, so tests can poll it while Serve appends.
    std::vector<std::string> Documents()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return documents_;
    }

    // Counts every accepted connection, held ones included. It is read without the lock because
    // the counter is atomic.
    int Connections() const { return connections_; }

private:
    // Serves one connection at a time on the listener thread, so a second client waits in the
    // backlog until the first has closed. A silent listener parks each connection in held and
    // closes them only after stop_. That leaves the client's data unread and its send buffers
    // full.
    void Serve()
    {
        std::vector<SOCKET> held;
        while (!stop_) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_, &readable);
            timeval timeout = {0, 50000};
            // Winsock ignores the first argument. A result other than 1 is a time-out or an error,
            // and either way the loop goes back to check stop_.
            if (::select(0, &readable, nullptr, nullptr, &timeout) != 1)
                continue;
            const SOCKET connection = ::accept(socket_, nullptr, nullptr);
            ++connections_;
            if (!reads_) {
                held.push_back(connection);
                continue;
            }
            std::string document;
            char buffer[4096];
            int received = 0;
            // Reads until the peer closes (recv returns 0) or fails. A document is therefore
            // recorded only after the client has closed its end.
            while ((received = ::recv(connection, buffer, sizeof(buffer), 0)) > 0)
                document.append(buffer, received);
            ::closesocket(connection);
            std::lock_guard<std::mutex> lock(mutex_);
            documents_.push_back(document);
        }
        for (SOCKET connection : held)
            ::closesocket(connection);
    }

    // Chooses between reading each connection to its end and holding it unread.
    bool reads_;
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
    // Written by the destructor and read by the serving thread.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    // Guards documents_ only; the other shared fields are atomic.
    std::mutex mutex_;
    std::vector<std::string> documents_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort()
{
    // Takes a free port from the system the same way Listener does, then closes the socket so
    // nothing listens there.
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // NOLINTNEXTLINE(bugprone-unused-return-value): a failed bind leaves port 0, which is closed too.
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int size = sizeof(address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    ::closesocket(socket);
    return ntohs(address.sin_port);
}

// Builds one notification entry aimed at loopback. The port stays as text so tests can pass bad
// values to the command's own parsing, and TicketId can be reset to leave it unset.
CNotifyAfterNetworkConfiguration Server(const std::wstring& port, const std::wstring& ticket = L"ticket-7")
{
    CNotifyAfterNetworkConfiguration server;
    server.Address = L"127.0.0.1";
    server.Port = port;
    server.TicketId = ticket;
    return server;
}

std::wstring PortText(int port)
{
    return std::to_wstring(port);
}

class NotifyServersTest : public ::testing::Test {
protected:
    // Replaces the spec's notification list and runs the command once. Tests then poll the
    // listener with a deadline instead of reading it at once.
    void Notify(std::vector<CNotifyAfterNetworkConfiguration> servers)
    {
        context_.spec.notifications = std::move(servers);
        command_.Execute();
    }

    // True when any captured log line contains the text anywhere.
    bool LogMentions(const std::string& text) const
    {
        for (const std::string& line : log_.Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Members are built in declaration order: Winsock first, and context_ before command_, which
    // is given a reference to it.
    WinsockScope winsock_;
    test::LogCapture log_;
    toolssvc::CCommandContext context_;
    toolssvc::CNotifyServersCommand command_{context_};
};

TEST_F(NotifyServersTest, ListenerGetsTheDocumentOfTheLoopbackAdapter)
{
    Listener listener;
    // The loopback adapter is named here, so its element must carry IsReconfig="true".
    context_.configuredConnectionNames = {L"lo"};
    Notify({Server(PortText(listener.Port()))});
    // Polls every 50 ms for up to ten seconds for the first document to arrive.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (listener.Documents().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_THAT(listener.Documents(), testing::SizeIs(1));
    const std::string document = listener.Documents()[0];
    // The XML declaration and the NetConfig element carrying the entry's TicketId must open the
    // document at offset 0.
    EXPECT_EQ(0u, document.find("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<NetConfig TicketId=\"ticket-7\">\n"))
        << document;
    EXPECT_THAT(document, HasSubstr("<NetworkAdapter Adapter=\"lo\" "));
    EXPECT_THAT(document, HasSubstr("IsReconfig=\"true\""));
    // A loopback prefix of 8 bits is written as the dotted mask 255.0.0.0.
    EXPECT_THAT(document, HasSubstr("<IPConfig Address=\"127.0.0.1\" NetMask=\"255.0.0.0\" />"));
    // The ticket value may go over the wire but must never be written to the log.
    EXPECT_FALSE(LogMentions("ticket-7"));
    EXPECT_THAT(log_.Lines(),
                Contains(HasSubstr("Notifying server 127.0.0.1:" + std::to_string(listener.Port()) + " ok.")));
    EXPECT_THAT(log_.Lines(), Contains("tools    | ---->Notifying servers ok."));
}

TEST_F(NotifyServersTest, RefusedServerFailsAndTheNextIsStillNotified)
{
    Listener listener;
    // The first entry's port refuses connections. Its failure must not stop the second entry,
    // which carries its own TicketId.
    Notify({Server(PortText(ClosedPort())), Server(PortText(listener.Port()), L"second")});
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (listener.Documents().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The refused connection is reported in the log as a connect time-out of 10000 ms.
    EXPECT_TRUE(LogMentions("Cannot connect to server: timeout (10000ms)"));
    ASSERT_THAT(listener.Documents(), testing::SizeIs(1));
    EXPECT_THAT(listener.Documents()[0], HasSubstr("<NetConfig TicketId=\"second\">"));
}

TEST_F(NotifyServersTest, IncompleteEntriesAndBadPortsOpenNoConnection)
{
    Listener listener;
    CNotifyAfterNetworkConfiguration noTicket = Server(PortText(listener.Port()));
    // This entry has a valid port but no TicketId.
    noTicket.TicketId.reset();
    // The bad ports are above 65535, non-numeric, zero and negative.
    Notify({noTicket, Server(L"70000"), Server(L"abc"), Server(L"0"), Server(L"-1")});
    // Gives any connection the command might wrongly open time to be accepted before the count is
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, listener.Connections());
    for (const char* port : {"70000", "abc", "0", "-1"})
        EXPECT_TRUE(LogMentions(std::string("Invalid port: [") + port + "].")) << port;
    // The entry without a TicketId is dropped without its port being logged at all.
    EXPECT_FALSE(LogMentions(":" + std::to_string(listener.Port())));
}

TEST_F(NotifyServersTest, WithoutServerListOnlyWarns)
{
    // No notification list was set, so the command logs its header and a warning and nothing else.
    command_.Execute();
    EXPECT_THAT(log_.Lines(),
                ElementsAre("tools    | ---->Notifying servers", "tools    | WARN|Skipping notify servers"));
}

TEST(PortTextTest, OnlyPortsOfOneTo65535)
{
    // ParsePort trims surrounding spaces (" 1 " gives 1) and returns 0 for anything invalid. That
    // covers 65536 and above, 0, trailing letters, the empty string, a sign, and numbers too large
    // for any integer.
    const std::vector<std::pair<std::wstring, int>> cases = {{L"8080", 8080}, {L" 1 ", 1},         {L"65535", 65535},
                                                             {L"65536", 0},   {L"70000", 0},       {L"0", 0},
                                                             {L"abc", 0},     {L"12ab", 0},        {L"", 0},
                                                             {L"-80", 0},     {L"999999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, toolssvc::ParsePort(c.first)) << std::string(c.first.begin(), c.first.end());
}

// Hand-built adapter records, as the system lists them.
class AdapterElementTest : public ::testing::Test {
protected:
    // Builds two gateways chained by Next, plus an IPv4 /24 unicast address linked to an IPv6 /64.
    // The FriendlyName "LO" differs in case from the configured name "lo". SetAdapterList makes
    // the command visit only adapter_ instead of the system's list. The lists point into the
    // fixture's own arrays, so they stay valid for each test.
    AdapterElementTest()
    {
        Ipv4(gateway1_, "10.0.0.1");
        Ipv4(gateway2_, "10.0.0.2");
        Ipv4(unicast4_, "10.0.0.5");
        ::inet_pton(AF_INET6, "2001:db8::5", &unicast6_.sin6_addr);
        unicast6_.sin6_family = AF_INET6;
        gateways_[0].Address = {reinterpret_cast<sockaddr*>(&gateway1_), sizeof(gateway1_)};
        gateways_[0].Next = &gateways_[1];
        gateways_[1].Address = {reinterpret_cast<sockaddr*>(&gateway2_), sizeof(gateway2_)};
        unicast_[0].Address = {reinterpret_cast<sockaddr*>(&unicast4_), sizeof(unicast4_)};
        unicast_[0].OnLinkPrefixLength = 24;
        unicast_[0].Next = &unicast_[1];
        unicast_[1].Address = {reinterpret_cast<sockaddr*>(&unicast6_), sizeof(unicast6_)};
        unicast_[1].OnLinkPrefixLength = 64;
        adapter_.FriendlyName = const_cast<wchar_t*>(L"LO");
        adapter_.Description = const_cast<wchar_t*>(L"Test adapter");
        adapter_.Flags = IP_ADAPTER_DHCP_ENABLED;
        adapter_.FirstGatewayAddress = &gateways_[0];
        adapter_.FirstUnicastAddress = &unicast_[0];
        context_.configuredConnectionNames = {L"lo"};
        command_.SetAdapterList(
            [this](const toolssvc::CNotifyServersCommand::adapter_visitor_t& visit) { visit(adapter_); });
    }

    // Sets the family and parses the dotted text into sin_addr.
    static void Ipv4(sockaddr_in& address, const char* text)
    {
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, text, &address.sin_addr);
    }

    WinsockScope winsock_;
    sockaddr_in gateway1_ = {}, gateway2_ = {}, unicast4_ = {};
    sockaddr_in6 unicast6_ = {};
    IP_ADAPTER_GATEWAY_ADDRESS_LH gateways_[2] = {};
    IP_ADAPTER_UNICAST_ADDRESS unicast_[2] = {};
    IP_ADAPTER_ADDRESSES adapter_ = {};
    toolssvc::CCommandContext context_;
    toolssvc::CNotifyServersCommand command_{context_};
};

TEST_F(AdapterElementTest, AttributesAndAddresses)
{
    // Gateways are written in list order, each in braces and joined by ", ".
    EXPECT_EQ("{10.0.0.1}, {10.0.0.2}", toolssvc::GetGatewayAddressesText(adapter_));
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<NetConfig TicketId=\"t\">\n"
        "    <NetworkAdapter Adapter=\"LO\" Description=\"Test adapter\" IsDhcp=\"true\" IsReconfig=\"false\" "
        "DefaultGateway=\"{10.0.0.1}, {10.0.0.2}\">\n"
        "        <IPConfig Address=\"10.0.0.5\" NetMask=\"255.255.255.0\" />\n"
        "        <IPConfig Address=\"2001:db8::5\" NetMask=\"64\" />\n"
        "    </NetworkAdapter>\n"
        "</NetConfig>\n",
        command_.BuildMessage(L"t"));
}

TEST_F(AdapterElementTest, NoGatewayNoAddressesAndExactNames)
{
    // With no gateway and no unicast list, DefaultGateway is empty and the adapter element closes
    // itself. Flags of 0 give IsDhcp="false", and "lo" matches the configured name exactly.
    adapter_.FirstGatewayAddress = nullptr;
    adapter_.FirstUnicastAddress = nullptr;
    adapter_.Flags = 0;
    adapter_.FriendlyName = const_cast<wchar_t*>(L"lo");
    const std::string message = command_.BuildMessage(L"t");
    EXPECT_THAT(message, HasSubstr("<NetworkAdapter Adapter=\"lo\" Description=\"Test adapter\" IsDhcp=\"false\" "
                                   "IsReconfig=\"true\" DefaultGateway=\"\" />"));
    EXPECT_THAT(message, Not(HasSubstr("IPConfig")));
}

TEST_F(AdapterElementTest, MaskLengthsOutOfRangeGiveNoMask)
{
    // An IPv4 prefix above 32 or an IPv6 prefix above 128 yields empty mask text.
    unicast_[0].OnLinkPrefixLength = 33;
    unicast_[1].OnLinkPrefixLength = 129;
    EXPECT_EQ("", toolssvc::GetNetMaskText(unicast_[0]));
    EXPECT_EQ("", toolssvc::GetNetMaskText(unicast_[1]));
    // A zero IPv4 prefix is still valid and gives an all-zero mask.
    unicast_[0].OnLinkPrefixLength = 0;
    EXPECT_EQ("0.0.0.0", toolssvc::GetNetMaskText(unicast_[0]));
}

class TcpClientTest : public ::testing::Test {
protected:
    WinsockScope winsock_;
};

TEST_F(TcpClientTest, SendToAListenerThatNeverReadsGivesUpAfterTenSeconds)
{
    // The silent listener accepts but never reads, so the client's send buffers fill up.
    Listener listener(false);
    const auto client = toolssvc::CZorvoToolsTCPClient::Create("127.0.0.1", listener.Port());
    client->Connect();
    // A second Connect on a client that is already connected leaves it connected.
    client->Connect();
    EXPECT_TRUE(client->IsConnected());
    // Null data or a zero length returns 0 without touching the socket.
    EXPECT_EQ(0u, client->Send(nullptr, 10));
    EXPECT_EQ(0u, client->Send("x", 0));
    // 64 MiB is far more than the unread socket buffers can take. Send must therefore block until
    // its ten-second time-out, checked with a second of slack, and then return 0.
    const std::string big(64u << 20, 'x');
    const auto started = Clock::now();
    EXPECT_EQ(0u, client->Send(big.data(), static_cast<std::uint32_t>(big.size())));
    EXPECT_GE(Clock::now() - started, std::chrono::seconds(9));
}

}  // namespace
