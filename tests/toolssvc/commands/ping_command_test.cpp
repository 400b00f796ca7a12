// The ping command: the ping command lines the double receives, the log of
// the children's starts, output and exits, the duration and the stop request.

#include "toolssvc/commands/command_factory.h"
#include "toolssvc/commands/ping_command.h"

#include "support/log_capture.h"
#include "support/program_doubles.h"

#include "framework/win/event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Clock = std::chrono::steady_clock;

// Builds one local address entry of the given kind for the provider below.
io::net::local_address_t Local(io::net::local_address_t::kind_t kind, const std::string& address)
{
    io::net::local_address_t entry;
    entry.kind = kind;
    entry.address = address;
    return entry;
}

class PingCommandTest : public ::testing::Test {
protected:
    // Sets a default ping spec with one IPv4 destination. The scripted ping prints a reply and a
    // whitespace-only line, then keeps running until it is ended.
    PingCommandTest()
    {
        win::CreateUnnamedEvent(context_.stopEvent, true);
        context_.spec.ping = toolssvc::CPingSpec();
        Spec().addresses = std::vector<std::wstring>{L"10.0.0.1"};
        // Like the real ping: replies until it is ended.
        doubles_.SetScript(L"ping", "out Reply from 10.0.0.1: bytes=32\\r\\n \\t\\r\\n\nhang");
    }

    toolssvc::CPingSpec& Spec() { return *context_.spec.ping; }

    // Fixes local address discovery at two IPv4 addresses and one IPv6 address, so that
    // all-addresses pairing gives a known set of children.
    boost::shared_ptr<toolssvc::CPingCommand> Command()
    {
        auto command = toolssvc::CPingCommand::Create(context_);
        command->SetLocalAddressesProvider([] {
            return std::vector<io::net::local_address_t>{Local(io::net::local_address_t::kIPv4, "10.0.0.5"),
                                                         Local(io::net::local_address_t::kIPv4, "10.0.0.6"),
                                                         Local(io::net::local_address_t::kIPv6, "fe80::5")};
        });
        return command;
    }

    // The pid of the only child that was started.
    std::string StartedPid() const
    {
        // Captures the decimal pid from the start line. "none" is returned when no line matches,
        // so expectations built from it fail instead of matching any pid.
        const std::regex started("tools    \\|   \"ping .*\" has been started with pid ([0-9]+)\\.");
        std::smatch match;
        for (const std::string& line : log_.Lines())
            if (std::regex_match(line, match, started))
                return match[1];
        return "none";
    }

    test::program_doubles_t doubles_;
    test::LogCapture log_;
    toolssvc::CCommandContext context_;
};

TEST(PingValuesTest, EchoTimeOutAndCommandLine)
{
    // Seconds are multiplied by 1000, and zero or negative values give 0. 2147483 gives
    // 2147483000, which fits; 2147484 would give 2147484000, above INT32_MAX, so it is clamped to
    // 2147483647.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {1, 1000}, {0, 0}, {-5, 0}, {2147483, 2147483000}, {2147484, 2147483647}, {2147483647, 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, toolssvc::PingEchoTimeoutMs(c.first)) << c.first;
    // "-S source" appears only for a non-empty source and "-w ms" only for a non-zero time-out.
    // "-t" is always present.
    EXPECT_EQ(L"ping 10.0.0.1 -t -w 1000", toolssvc::BuildPingCommandLine(L"10.0.0.1", L"", 1000));
    EXPECT_EQ(L"ping fe80::1 -S fe80::5 -t", toolssvc::BuildPingCommandLine(L"fe80::1", L"fe80::5", 0));
}

TEST(PingValuesTest, OnlyAddressesAndHostNamesAreDestinations)
{
    // Accepted: IPv4, IPv6, host names in any case, and IPv6 with a numeric zone up to 4294967295.
    for (const wchar_t* valid :
         {L"10.0.0.1", L"fe80::1", L"::1", L"host-1.example", L"LOCALHOST", L"fe80::1%12", L"fe80::1%4294967295"})
        EXPECT_TRUE(toolssvc::IsValidPingDestination(valid)) << valid;
    // Rejected: spaces, options, shell characters, empty text, a zone above 32 bits, an empty or
    // named zone, and a zone on IPv4 or on a host name.
    for (const wchar_t* invalid : {L"10.0.0.1 -l 65500", L"-t", L"", L"a&b", L"host\"x", L"a b", L"fe80::1%2 -n",
                                   L"fe80::1%4294967296", L"fe80::1%", L"fe80::1%eth0", L"10.0.0.1%12", L"host%12"})
        EXPECT_FALSE(toolssvc::IsValidPingDestination(invalid)) << invalid;
}

// Only what the command itself logs: on a loaded machine the child may not
// have run at all before the second is over.
TEST_F(PingCommandTest, DefaultsPingForOneSecondAndEndTheChild)
{
    const auto started = Clock::now();
    Command()->Execute();
    // The default duration of one second keeps Execute running for at least about 900 ms before it
    // ends the hanging child.
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(900));
    const std::string pid = StartedPid();
    const auto lines = log_.Lines();
    EXPECT_THAT(lines, Contains("tools    |   Ping parameters:"));
    EXPECT_THAT(lines, Contains("tools    |     Package timeout, sec:    1"));
    EXPECT_THAT(lines, Contains("tools    |     Command duration, sec:   1"));
    EXPECT_THAT(lines, Contains("tools    |     Ping From All Addresses: false"));
    EXPECT_THAT(lines, Contains("tools    |   \"ping 10.0.0.1 -t -w 1000\" has been started with pid " + pid + "."));
    // A child the command ends itself is reported with exit code 0.
    EXPECT_THAT(lines, Contains("tools    |   Ping process with pid " + pid + " exited with code 0."));
    EXPECT_EQ("tools    | ---->Pinging hosts ok.", lines.back());
}

TEST_F(PingCommandTest, ChildOutputIsLoggedLineByLineWithItsPid)
{
    // RetryCount 0 is logged as an infinite duration, so here the command ends only when its
    // children exit or the stop event is signalled.
    Spec().RetryCount = 0;
    doubles_.SetScript(L"ping", "out Reply from 10.0.0.1: bytes=32\\r\\n \\t\\r\\n\nexit 0");
    Command()->Execute();
    EXPECT_THAT(doubles_.Calls(), ElementsAre("ping 10.0.0.1 -t -w 1000"));
    const std::string pid = StartedPid();
    const auto lines = log_.Lines();
    EXPECT_THAT(lines, Contains("tools    |   [" + pid + "]: Reply from 10.0.0.1: bytes=32"));
    // Each output line is logged with a "[pid]: " prefix and its line ending removed. The
    // whitespace-only line is not logged, so exactly one such line appears.
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.find("]: ") != std::string::npos; }));
}

TEST_F(PingCommandTest, NoTimeOutOptionBelowOneSecond)
{
    for (std::int32_t interval : {0, -5}) {
        // Clears the calls recorded in the previous iteration.
        doubles_.Reset();
        // Children that end by themselves end the command, however slowly they start.
        doubles_.SetScript(L"ping", "exit 0");
        Spec().RetryCount = 0;
        Spec().IntervalSec = interval;
        Command()->Execute();
        EXPECT_THAT(doubles_.Calls(), ElementsAre("ping 10.0.0.1 -t")) << interval;
        // The log shows the raw interval even though no -w option is built from it.
        EXPECT_THAT(log_.Lines(), Contains("tools    |     Package timeout, sec:    " + std::to_string(interval)));
    }
}

TEST_F(PingCommandTest, FromAllAddressesPairsEachDestinationWithLocalsOfItsFamily)
{
    Spec().addresses = std::vector<std::wstring>{L"10.0.0.1", L"fe80::1"};
    Spec().PingFromAllAddresses = true;
    Spec().RetryCount = 0;
    doubles_.SetScript(L"ping", "exit 0");
    Command()->Execute();
    // Each IPv4 local is paired with the IPv4 destination and the IPv6 local with the IPv6 one.
    // That gives three children, started in no fixed order.
    EXPECT_THAT(doubles_.Calls(),
                UnorderedElementsAre("ping 10.0.0.1 -S 10.0.0.5 -t -w 1000", "ping 10.0.0.1 -S 10.0.0.6 -t -w 1000",
                                     "ping fe80::1 -S fe80::5 -t -w 1000"));
}

// A link-local destination keeps its zone on the command line; with all
// addresses it is paired with the IPv6 sources.
TEST_F(PingCommandTest, ScopedIpv6DestinationIsPingedWithItsZone)
{
    // The second zone does not fit in 32 bits, so only the first destination is started.
    Spec().addresses = std::vector<std::wstring>{L"fe80::1%12", L"fe80::2%4294967296"};
    Spec().RetryCount = 0;
    doubles_.SetScript(L"ping", "exit 0");
    Command()->Execute();
    EXPECT_THAT(doubles_.Calls(), ElementsAre("ping fe80::1%12 -t -w 1000"));
    EXPECT_THAT(log_.Lines(), Contains("tools    | WARN|Invalid ping destination is skipped: [fe80::2%4294967296]."));

    doubles_.Reset();
    Spec().addresses = std::vector<std::wstring>{L"fe80::1%12"};
    Spec().PingFromAllAddresses = true;
    Command()->Execute();
    // With all addresses, a scoped IPv6 destination keeps its zone and gets only the IPv6 source.
    EXPECT_THAT(doubles_.Calls(), ElementsAre("ping fe80::1%12 -S fe80::5 -t -w 1000"));
}

TEST_F(PingCommandTest, StopRequestEndsAllChildren)
{
    Spec().addresses = std::vector<std::wstring>{L"10.0.0.1", L"10.0.0.2"};
    Spec().RetryCount = 0;
    // Signals stop after 1.5 s. With an infinite duration and hanging children, that signal is the
    // only way Execute can end.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        win::SignalEvent(context_.stopEvent);
    });
    const auto started = Clock::now();
    Command()->Execute();
    const auto elapsed = Clock::now() - started;
    stopper.join();
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    const auto lines = log_.Lines();
    EXPECT_THAT(lines, Contains("tools    |     Command duration, sec:   infinite"));
    // Both children are ended by the command and each is reported with code 0.
    EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("exited with code 0.") != std::string::npos;
              }));
    EXPECT_EQ("tools    | ---->Pinging hosts ok.", lines.back());
}

TEST_F(PingCommandTest, ChildrenThatEndByThemselvesEndTheCommand)
{
    Spec().RetryCount = 0;
    // A child that fails on its own gets its output logged and its own exit code reported.
    doubles_.SetScript(L"ping", "out unreachable\\r\\n\nexit 3");
    Command()->Execute();
    const std::string pid = StartedPid();
    EXPECT_THAT(log_.Lines(), Contains("tools    |   [" + pid + "]: unreachable"));
    EXPECT_THAT(log_.Lines(), Contains("tools    |   Ping process with pid " + pid + " exited with code 3."));
}

TEST_F(PingCommandTest, UnsafeDestinationStartsNothing)
{
    // Option text inside a destination must never reach a command line.
    Spec().addresses = std::vector<std::wstring>{L"10.0.0.1 -l 65500"};
    Command()->Execute();
    EXPECT_THAT(doubles_.Calls(), IsEmpty());
    EXPECT_THAT(log_.Lines(), Contains("tools    | WARN|Invalid ping destination is skipped: [10.0.0.1 -l 65500]."));
    // Skipping an invalid destination still ends with the success line.
    EXPECT_EQ("tools    | ---->Pinging hosts ok.", log_.Lines().back());
}

TEST_F(PingCommandTest, NoDestinationOnlyWarns)
{
    // An empty list logs exactly the header and one warning.
    Spec().addresses = std::vector<std::wstring>();
    Command()->Execute();
    EXPECT_THAT(doubles_.Calls(), IsEmpty());
    EXPECT_THAT(log_.Lines(),
                ElementsAre("tools    | ---->Pinging hosts", "tools    | WARN|Skipping ping hosts: no address found"));
}

}  // namespace
