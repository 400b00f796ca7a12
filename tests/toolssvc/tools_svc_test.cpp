/*
 * Exercises the tools service's worker and its service control path against recording doubles. The
 * fixture builds a CToolsSvc whose status reports, event log entries, command creation, config
 * folder and uninstaller start are all redirected to doubles. Most tests drive CreateCommands and
 * RunCommands directly on the test thread through RunWorker. The others go through ServiceMain or
 * Start with a config.xml written into the scratch folder, where the worker runs on its own
 * thread. The tests then compare the factory's journal, the captured log lines and the status
 * reports in their exact order.
 */
#include "toolssvc/service_stopping.h"
#include "toolssvc/service_values.h"
#include "toolssvc/tools_svc.h"

#include "framework/exc/exc_base.h"
#include "framework/win/event.h"
#include "support/log_capture.h"
#include "toolssvc_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using test::ReportedStatus;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// The log lines that the tests look for by exact text. Each one carries the "tools    |" prefix
// and the indentation the service writes.
const char kAllExecuted[] = "tools    |   All commands are executed";
const char kInterrupted[] = "tools    | Configuration process interrupted";
const char kFinishing[] = "tools    | Finishing service work";
const char kSkippedAgent[] = "tools    |   Skipping Azure Tools installation: the service is stopping";
const char kSkippedNotify[] = "tools    |   Skipping notify servers: the service is stopping";
const char kSkippedPing[] = "tools    |   Skipping ping hosts: the service is stopping";
const char kDsrmWarning[] =
    "tools    | WARN|OS was booted in DSRM mode: commands, except ping, and uninstallAfterWork option from config "
    "file will be ignored.";

// Returns the position of the first exact match, or -1. Tests compare positions to check order,
// and compare against -1 to check presence.
std::ptrdiff_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    const auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
}

std::vector<std::string> Names(const std::vector<test::FactoryCall>& calls)
{
    std::vector<std::string> names;
    for (const auto& call : calls)
        names.push_back(call.command);
    return names;
}

class ToolsSvcTest : public ::testing::Test {
protected:
    ToolsSvcTest()
    {
        // Restarts the shared check point numbering, so every test can expect START_PENDING to be
        // reported with check point 1 and STOP_PENDING with 2 and up.
        toolssvc::CSvcBase::ResetCheckPointCounterForTest();
        service_.SetStatusApi(status_);
        service_.SetEventLogApi(events_);
        service_.SetConfigFolder(folder_.Path());
        // Stands in for the real uninstaller start. Each call is counted and logs a line, so tests
        // can check both whether it ran and where that line falls among the others.
        service_.SetUninstallerStarter([this] {
            ++starterCalls_;
            toolssvc::ToolsLog().Info("uninstaller started");
        });
    }

    // Builds the list for the given restore specification and runs the worker's body
    // on the test's thread.
    void RunWorker(const toolssvc::CZorvoToolsRestoreSpec& spec = toolssvc::CZorvoToolsRestoreSpec())
    {
        service_.Context().spec = spec;
        service_.CreateCommands();
        service_.RunCommands();
    }

    // Runs the static service entry point with no arguments. That entry point reads config.xml
    // from folder_.
    void StartThroughServiceMain() { toolssvc::CSvcBase::ServiceMain(0, nullptr); }

    // An action that fails the command with the text.
    static test::RecordingFactory::action_t Throw(const std::string& text)
    {
        // The exception escapes the command's Execute. The worker is expected to log its text as a
        // WARN line and go on.
        return [text](toolssvc::CCommandContext&) { throw exc::runtime_exc_t(text); };
    }

    // An action that stands for a stop arriving while the command runs.
    static test::RecordingFactory::action_t RequestStop()
    {
        // Signals the same stop event that the worker checks between commands, without sending a
        // control. Because no control is sent, no STOP_PENDING or STOPPED report is made.
        return [](toolssvc::CCommandContext& context) { win::SignalEvent(context.stopEvent); };
    }

    // With no option value, the SafeBoot key is missing and the boot counts as normal. Tests that
    // construct ScopedDsrmRoot(3) override this while they run.
    test::ScopedDsrmRoot normalBoot_;
    test::ScratchFolder folder_;
    boost::shared_ptr<test::FakeStatusApi> status_ = boost::make_shared<test::FakeStatusApi>();
    boost::shared_ptr<test::FakeEventLogApi> events_ = boost::make_shared<test::FakeEventLogApi>();
    boost::shared_ptr<test::RecordingFactory> factory_ = boost::make_shared<test::RecordingFactory>();
    test::LogCapture log_;
    std::atomic<int> starterCalls_{0};
    toolssvc::CToolsSvc service_{toolssvc::kServiceName, L"C:\\logs\\", factory_};
    // Declared last, so it is built after service_ and destroyed before it. The tests that go
    // through ServiceMain rely on that entry point reaching service_.
    toolssvc::CScopedServiceInstance instance_{service_};
};

TEST_F(ToolsSvcTest, FullListInOrderWithItsRunners)
{
    // Uses the fixture's default spec. Applying the seconds-to-milliseconds scaling checked in the
    // next test, the 300000 ms runner timeouts correspond to a cmdTimeoutSec of 300.
    service_.CreateCommands();
    const auto calls = factory_->Calls();
    ASSERT_THAT(Names(calls), ElementsAre("san", "network", "agent", "notify", "ping"));
    EXPECT_EQ((toolssvc::SRunnerSettings{L"reg", L"", 300000}), calls[0].runner);
    EXPECT_FALSE(calls[1].waitOnly);
    EXPECT_EQ(L"WinAzureAgent.msi", calls[2].packageName);
    EXPECT_EQ((toolssvc::SRunnerSettings{L"msiexec", L"", 300000}), calls[2].runner);
    EXPECT_EQ(5u, service_.Commands().size());
    EXPECT_THAT(log_.Lines(), Not(Contains(kDsrmWarning)));
}

// Each case gives cmdTimeoutSec and the expected "agent" runner timeout in ms. For example,
// 4294967 × 1000 = 4294967000 still fits in 32 bits, but 4294968 × 1000 = 4294968000 does not, so
// the timeout becomes 4294967295.
TEST_F(ToolsSvcTest, InstallerTimeOutFollowsCmdTimeoutSec)
{
    // A product that does not fit 32 bits becomes the longest time that does.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {600, 600000}, {0, 0}, {4294967, 4294967000u}, {4294968, 4294967295u}, {4294967295u, 4294967295u},
    };
    for (const auto& c : cases) {
        auto factory = boost::make_shared<test::RecordingFactory>();
        // A fresh service and factory for each case, so Calls().at(2) is always this case's
        // "agent" call.
        toolssvc::CToolsSvc service(toolssvc::kServiceName, L"\\", factory);
        service.Context().spec.cmdTimeoutSec = c.first;
        service.CreateCommands();
        EXPECT_EQ(c.second, factory->Calls().at(2).runner.timeoutMs) << c.first;
    }
}

TEST_F(ToolsSvcTest, DsrmBootRunsOnlyTheAdapterWaitAndPing)
{
    // Option value 3 puts the boot-mode check into DSRM for this test only. The spec also asks for
    // an uninstall, which must then be ignored.
    test::ScopedDsrmRoot dsrm(3);
    toolssvc::CZorvoToolsRestoreSpec spec;
    spec.uninstallAfterWork = true;
    RunWorker(spec);

    const auto calls = factory_->Calls();
    ASSERT_THAT(Names(calls), ElementsAre("network", "ping"));
    EXPECT_TRUE(calls[0].waitOnly);
    EXPECT_THAT(factory_->Executed(), ElementsAre("network", "ping"));
    const auto lines = log_.Lines();
    // Index 0 means the DSRM warning comes before any other line the worker logs.
    EXPECT_EQ(0, IndexOf(lines, kDsrmWarning));
    EXPECT_NE(-1, IndexOf(lines, kAllExecuted));
    EXPECT_EQ(0, starterCalls_);
    // Even though the uninstall is skipped, the worker still ends the service with STOPPED.
    EXPECT_EQ((ReportedStatus{SERVICE_STOPPED, 0}), status_->Reports().back());
}

TEST_F(ToolsSvcTest, StopDuringTheThirdCommandInterruptsTheRun)
{
    factory_->SetAction("agent", RequestStop());
    toolssvc::CZorvoToolsRestoreSpec spec;
    spec.uninstallAfterWork = true;
    RunWorker(spec);

    // The stop is signalled inside "agent", so "agent" runs to completion and only the commands
    // after it are skipped.
    EXPECT_THAT(factory_->Executed(), ElementsAre("san", "network", "agent"));
    EXPECT_THAT(log_.Lines(),
                ElementsAre("tools    | Configuration process execution", kSkippedNotify, kSkippedPing, kInterrupted));
    EXPECT_EQ(0, starterCalls_);
    // A run that ends through the stop reports no status itself and does not start the
    // uninstaller.
    EXPECT_TRUE(status_->Reports().empty());
}

// However the command that was running when the stop came ended, no further
// command starts; each one left out says so. A command that a stop ended has
// logged what it left behind, so the worker adds no warning of its own.
TEST_F(ToolsSvcTest, StopDuringACommandSkipsTheCommandsNotYetRun)
{
    // Each case names how the "network" command ends once it has signalled the stop, and lists the
    // full log the worker must write.
    struct Case {
        const char* how;
        test::RecordingFactory::action_t action;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"returns",
         RequestStop(),
         {"tools    | Configuration process execution", kSkippedAgent, kSkippedNotify, kSkippedPing, kInterrupted}},
        {"fails",
         [](toolssvc::CCommandContext& context) {
             win::SignalEvent(context.stopEvent);
             // An ordinary failure is still logged as a WARN line before the skip lines.
             throw exc::runtime_exc_t("adapters went away");
         },
         {"tools    | Configuration process execution", "tools    | WARN|adapters went away", kSkippedAgent,
          kSkippedNotify, kSkippedPing, kInterrupted}},
        {"is ended by the stop",
         [](toolssvc::CCommandContext& context) {
             win::SignalEvent(context.stopEvent);
             // A CServiceStoppingExc adds no WARN line of its own, so its log matches the
             // "returns" case exactly.
             throw toolssvc::CServiceStoppingExc("netsh is left running");
         },
         {"tools    | Configuration process execution", kSkippedAgent, kSkippedNotify, kSkippedPing, kInterrupted}},
    };
    for (const Case& c : cases) {
        auto factory = boost::make_shared<test::RecordingFactory>();
        factory->SetAction("network", c.action);
        // Each case gets its own service and factory, so "network" is always the second command
        // executed.
        toolssvc::CToolsSvc service(toolssvc::kServiceName, L"\\", factory);
        service.SetStatusApi(status_);
        service.SetUninstallerStarter([this] { ++starterCalls_; });
        // log_ captures every service, so it is cleared to keep only this case's lines.
        log_.Clear();
        service.CreateCommands();
        service.RunCommands();

        EXPECT_THAT(factory->Executed(), ElementsAre("san", "network")) << c.how;
        EXPECT_EQ(c.lines, log_.Lines()) << c.how;
    }
    // The counter is shared by all three cases, so zero here means no case started the
    // uninstaller.
    EXPECT_EQ(0, starterCalls_);
    EXPECT_TRUE(status_->Reports().empty());
}

TEST_F(ToolsSvcTest, StopInADsrmBootSkipsThePings)
{
    // In DSRM only "network" and "ping" exist. A stop during "network" therefore leaves only
    // "ping" to be skipped.
    test::ScopedDsrmRoot dsrm(3);
    factory_->SetAction("network", RequestStop());
    RunWorker();

    EXPECT_THAT(factory_->Executed(), ElementsAre("network"));
    const auto lines = log_.Lines();
    EXPECT_NE(-1, IndexOf(lines, kSkippedPing));
    EXPECT_NE(-1, IndexOf(lines, kInterrupted));
}

TEST_F(ToolsSvcTest, UninstallAfterWorkStartsTheUninstallerOnceAfterTheCommands)
{
    // The failing first command does not stop the later ones. The uninstaller still starts, and
    // only after "Finishing service work".
    factory_->SetAction("san", Throw("reg is missing"));
    toolssvc::CZorvoToolsRestoreSpec spec;
    spec.uninstallAfterWork = true;
    RunWorker(spec);

    EXPECT_THAT(factory_->Executed(), ElementsAre("san", "network", "agent", "notify", "ping"));
    EXPECT_EQ(1, starterCalls_);
    EXPECT_THAT(log_.Lines(),
                ElementsAre("tools    | Configuration process execution", "tools    | WARN|reg is missing",
                            "tools    |   All commands are executed", "tools    | Configuration process execution ok.",
                            kFinishing, "tools    |   uninstaller started", "tools    | Finishing service work ok."));
    EXPECT_THAT(status_->Reports(), ElementsAre(ReportedStatus{SERVICE_STOPPED, 0}));
    // The final STOPPED record is sent with a wait hint of 5000.
    EXPECT_EQ(5000u, status_->Records().back().dwWaitHint);
}

TEST_F(ToolsSvcTest, FailingUninstallerLeavesTheServiceRunning)
{
    // The failure escapes the worker. It is logged as ERR, followed by a thread exception trace as
    // the last line, and no status is reported, so the service stays running.
    service_.SetUninstallerStarter([] { throw exc::runtime_exc_t("cannot start the uninstaller"); });
    toolssvc::CZorvoToolsRestoreSpec spec;
    spec.uninstallAfterWork = true;
    RunWorker(spec);

    const auto lines = log_.Lines();
    EXPECT_NE(-1, IndexOf(lines, "tools    | Finishing service work Failed."));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("tools    | ERR |cannot start the uninstaller", lines[lines.size() - 2]);
    EXPECT_THAT(lines.back(), ::testing::StartsWith("tools    | >>  |An exception was thrown from thread ["));
    EXPECT_TRUE(status_->Reports().empty());
}

TEST_F(ToolsSvcTest, MissingConfigFailsTheStart)
{
    // No config.xml was written, so reading it fails. The start reports STOPPED right after
    // START_PENDING, and no command is created.
    StartThroughServiceMain();

    const auto lines = log_.Lines();
    EXPECT_NE(-1, IndexOf(lines, "tools    |   Reading \"config.xml\" file Failed."));
    EXPECT_NE(-1, IndexOf(lines, "tools    | Starting ZorvoTools Failed."));
    EXPECT_THAT(events_->Texts(), ElementsAre(L"Starting ZorvoTools", L"Service failed to start."));
    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_STOPPED, 0}));
    EXPECT_TRUE(factory_->Calls().empty());
}

TEST_F(ToolsSvcTest, UnusableConfigFailsTheStart)
{
    // Each document stands for a different way config.xml is unusable: it is empty, its root is
    // never closed, its root element is the wrong one, or the address value has to be rejected.
    const std::string documents[] = {
        "",
        "<ZorvoToolsRestoreSpec>",
        "<OtherRoot/>",
        "<ZorvoToolsRestoreSpec><PingSpec><Address IPAddress=\"10.0.0.\xff\"/></PingSpec></ZorvoToolsRestoreSpec>",
    };
    for (const std::string& document : documents) {
        auto status = boost::make_shared<test::FakeStatusApi>();
        // Every service shares factory_, so the check after the loop covers all four documents at
        // once. Each iteration gets its own status double, so back() refers to that document's
        // run.
        toolssvc::CToolsSvc service(toolssvc::kServiceName, L"\\", factory_);
        service.SetStatusApi(status);
        service.SetEventLogApi(events_);
        service.SetConfigFolder(folder_.Path());
        // WriteFile overwrites the file, so each iteration reads only its own document.
        folder_.WriteFile(L"config.xml", document);
        service.Start(0, nullptr);
        EXPECT_EQ(DWORD{SERVICE_STOPPED}, status->Reports().back().state) << document;
    }
    EXPECT_TRUE(factory_->Calls().empty());
}

TEST_F(ToolsSvcTest, RootOnlyConfigRunsEveryCommandAndStops)
{
    // A root element with no children is enough to run all five commands with default settings.
    folder_.WriteFile(L"config.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ZorvoToolsRestoreSpec/>\r\n");
    StartThroughServiceMain();
    // ServiceMain returns while the worker is still running on its own thread, so the test waits
    // up to 30 s for STOPPED before it checks anything.
    ASSERT_TRUE(status_->WaitForState(SERVICE_STOPPED, 30000));

    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_RUNNING, 0},
                            ReportedStatus{SERVICE_STOPPED, 0}));
    EXPECT_THAT(factory_->Executed(), ElementsAre("san", "network", "agent", "notify", "ping"));
    const auto lines = log_.Lines();
    // The parameters banner must come before the config read, and the read must come before the
    // start is reported ok.
    const auto banner = IndexOf(lines, "tools    |     =-=-=-=-=-=-=-=-=-= Service Parameters =-=-=-=-=-=-=-=-=-=");
    const auto readOk = IndexOf(lines, "tools    |   Reading \"config.xml\" file ok.");
    const auto startOk = IndexOf(lines, "tools    | Starting ZorvoTools ok.");
    EXPECT_NE(-1, banner);
    EXPECT_LT(banner, readOk);
    EXPECT_LT(readOk, startOk);
    EXPECT_NE(-1, IndexOf(lines, kAllExecuted));
    EXPECT_EQ(0, starterCalls_);
    EXPECT_THAT(events_->Texts(), ElementsAre(L"Starting ZorvoTools"));
}

TEST_F(ToolsSvcTest, StopControlEndsTheWorkerAndReportsStopped)
{
    folder_.WriteFile(L"config.xml", "<ZorvoToolsRestoreSpec uninstallAfterWork=\"true\"/>");
    // The stop is sent only once "agent" is running, which makes the list of executed commands
    // predictable.
    win::win_handle_t agentRunning = win::CreateUnnamedEvent(true);
    factory_->SetAction("agent", [&agentRunning](toolssvc::CCommandContext& context) {
        win::SignalEvent(agentRunning);
        // A command that waits in a poll until the service is asked to stop.
        win::WaitForHandle(context.stopEvent, 30000);
    });
    StartThroughServiceMain();
    ASSERT_TRUE(win::WaitForHandle(agentRunning, 30000));
    // The reports are checked right after Control returns, so the test relies on stop handling
    // having waited for the worker to end.
    EXPECT_EQ(DWORD{NO_ERROR}, status_->Control(SERVICE_CONTROL_STOP));

    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_RUNNING, 0},
                            ReportedStatus{SERVICE_STOP_PENDING, 2}, ReportedStatus{SERVICE_STOPPED, 0}));
    EXPECT_THAT(factory_->Executed(), ElementsAre("san", "network", "agent"));
    const auto lines = log_.Lines();
    EXPECT_NE(-1, IndexOf(lines, kInterrupted));
    EXPECT_NE(-1, IndexOf(lines, "tools    | Stopping ZorvoTools ok."));
    // The stop comes before the finishing phase, so that phase never begins and no uninstall is
    // attempted.
    EXPECT_EQ(-1, IndexOf(lines, kFinishing));
    EXPECT_EQ(0, starterCalls_);
    EXPECT_THAT(events_->Texts(), ElementsAre(L"Starting ZorvoTools", L"Stopping ZorvoTools"));
}

// The manager gives up on a stop whose check point stands still: while the
// worker has not ended, STOP_PENDING goes out again with the next number.
TEST_F(ToolsSvcTest, AStopThatWaitsForTheWorkerReportsGrowingCheckPoints)
{
    folder_.WriteFile(L"config.xml", "<ZorvoToolsRestoreSpec/>");
    win::win_handle_t agentRunning = win::CreateUnnamedEvent(true);
    factory_->SetAction("agent", [&agentRunning](toolssvc::CCommandContext& context) {
        win::SignalEvent(agentRunning);
        // A command that takes its time to end after the stop.
        win::WaitForHandle(context.stopEvent, 30000);
        // Keeping the worker alive after the stop makes the stop handling report STOP_PENDING
        // several times.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    });
    StartThroughServiceMain();
    ASSERT_TRUE(win::WaitForHandle(agentRunning, 30000));
    EXPECT_EQ(DWORD{NO_ERROR}, status_->Control(SERVICE_CONTROL_STOP));

    const auto reports = status_->Reports();
    // Six reports are the minimum that passes: START_PENDING, RUNNING, at least three STOP_PENDING
    // reports, and STOPPED.
    ASSERT_GE(reports.size(), 6u) << testing::PrintToString(reports);
    EXPECT_EQ((ReportedStatus{SERVICE_START_PENDING, 1}), reports[0]);
    EXPECT_EQ((ReportedStatus{SERVICE_RUNNING, 0}), reports[1]);
    // The shared counter continues after START_PENDING's 1, so report i carries check point i. For
    // example, reports[2] carries 2, reports[3] carries 3, and so on up to the one before STOPPED.
    for (std::size_t i = 2; i + 1 < reports.size(); ++i)
        EXPECT_EQ((ReportedStatus{SERVICE_STOP_PENDING, static_cast<DWORD>(i)}), reports[i]) << i;
    EXPECT_EQ((ReportedStatus{SERVICE_STOPPED, 0}), reports.back());
    EXPECT_THAT(factory_->Executed(), ElementsAre("san", "network", "agent"));
}

TEST_F(ToolsSvcTest, AStopDuringTheFinishingPauseStartsNoUninstaller)
{
    toolssvc::CZorvoToolsRestoreSpec spec;
    spec.uninstallAfterWork = true;
    // The stop comes once the commands are done and the pause has begun.
    std::thread stopper([this] {
        // Polls every 10 ms, up to 300 times (about 3 s), for the finishing line. It signals the
        // stop even if that line never appears.
        for (int poll = 0; poll < 300 && IndexOf(log_.Lines(), kFinishing) == -1; ++poll)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Signalling the context's event directly, rather than through Control, means no status
        // report is expected.
        win::SignalEvent(service_.Context().stopEvent);
    });
    RunWorker(spec);
    stopper.join();

    EXPECT_EQ(0, starterCalls_);
    EXPECT_TRUE(status_->Reports().empty());
    const auto lines = log_.Lines();
    const auto finishing = IndexOf(lines, kFinishing);
    ASSERT_NE(-1, finishing);
    // Everything from the finishing line to the end of the log must be exactly these three lines.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + finishing, lines.end()),
              (std::vector<std::string>{kFinishing,
                                        "tools    |   Skipping service uninstallation: the service is stopping",
                                        "tools    | Finishing service work interrupted"}));
}

TEST_F(ToolsSvcTest, PauseAndContinueOnlyTraceWhileCommandsRun)
{
    // Called with no commands created or running, pause and continue each write only their start
    // and "ok." lines.
    service_.OnPause();
    service_.OnContinue();
    EXPECT_THAT(log_.Lines(), ElementsAre("tools    | Pausing ZorvoTools", "tools    | Pausing ZorvoTools ok.",
                                          "tools    | Resuming ZorvoTools", "tools    | Resuming ZorvoTools ok."));
}

}  // namespace
