/*
 * Tests CSvcBase, the service control layer, through fake status and event-log APIs. StepService
 * records each step it is asked to run and throws from the one named in failing. The fixture
 * installs it as the process's service instance, so ServiceMain and the controls the fake status
 * API delivers both reach it. The tests check the status reports and their check points, which
 * come from one counter shared by every service object and reset before each test. They also check
 * the event-log texts for each step and failure, and that a control arriving after the instance
 * has ended is answered as not active.
 */
#include "toolssvc/service_values.h"
#include "toolssvc/svc_base.h"

#include "support/log_capture.h"
#include "toolssvc_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using test::ReportedStatus;
using ::testing::ElementsAre;

// A service whose steps fail on demand.
class StepService : public toolssvc::CSvcBase {
public:
    StepService() : CSvcBase(toolssvc::kServiceName) {}

    void OnStart(DWORD argc, LPWSTR* argv) override
    {
        // Keeps the first argument so a test can see what ServiceMain passed on.
        startArgs = argc > 0 ? std::wstring(argv[0]) : std::wstring();
        Step("start");
    }
    void OnStop() override { Step("stop"); }
    void OnPause() override { Step("pause"); }
    void OnContinue() override { Step("continue"); }
    void OnShutdown() override { Step("shutdown"); }

    std::string failing;
    std::vector<std::string> steps;
    std::wstring startArgs;

private:
    void Step(const std::string& name)
    {
        // The step is recorded before the throw, so a failed step still appears in steps.
        steps.push_back(name);
        if (name == failing)
            throw std::runtime_error(name + " went wrong");
    }
};

class SvcBaseTest : public ::testing::Test {
protected:
    SvcBaseTest()
    {
        // The check-point counter is shared across the process, so it is reset here to keep the
        // expected numbers starting at 1 in every test.
        toolssvc::CSvcBase::ResetCheckPointCounterForTest();
        service_.SetStatusApi(status_);
        service_.SetEventLogApi(events_);
    }

    void StartThroughServiceMain()
    {
        wchar_t argument[] = L"ZorvoTools";
        LPWSTR argv[] = {argument};
        // ServiceMain is static, and it reaches service_ only through the instance that instance_
        // installs.
        toolssvc::CSvcBase::ServiceMain(1, argv);
    }

    boost::shared_ptr<test::FakeStatusApi> status_ = boost::make_shared<test::FakeStatusApi>();
    boost::shared_ptr<test::FakeEventLogApi> events_ = boost::make_shared<test::FakeEventLogApi>();
    StepService service_;
    // instance_ is declared after service_, so it is built from a complete object and destroyed
    // before that object ends.
    toolssvc::CScopedServiceInstance instance_{service_};
    test::LogCapture log_;
};

// RUNNING reports check point 0, while the pending states and PAUSED take the next number from the
// counter: 1 for the start, 2 and 3 for the pause, 4 for the continue.
TEST_F(SvcBaseTest, StartPauseAndContinueNumberTheirPendingReports)
{
    StartThroughServiceMain();
    EXPECT_EQ(DWORD{NO_ERROR}, status_->Control(SERVICE_CONTROL_PAUSE));
    EXPECT_EQ(DWORD{NO_ERROR}, status_->Control(SERVICE_CONTROL_CONTINUE));

    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_RUNNING, 0},
                            ReportedStatus{SERVICE_PAUSE_PENDING, 2}, ReportedStatus{SERVICE_PAUSED, 3},
                            ReportedStatus{SERVICE_CONTINUE_PENDING, 4}, ReportedStatus{SERVICE_RUNNING, 0}));
    EXPECT_EQ(L"ZorvoTools", status_->RegisteredName());
    EXPECT_THAT(service_.steps, ElementsAre("start", "pause", "continue"));
    EXPECT_EQ(L"ZorvoTools", service_.startArgs);
    // Every record carries the same service type, accepted controls, zero exit codes and a 5000 ms
    // wait hint.
    for (const SERVICE_STATUS& record : status_->Records()) {
        EXPECT_EQ(DWORD{SERVICE_WIN32_OWN_PROCESS}, record.dwServiceType);
        EXPECT_EQ(DWORD{SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE}, record.dwControlsAccepted);
        EXPECT_EQ(0u, record.dwWin32ExitCode);
        EXPECT_EQ(0u, record.dwServiceSpecificExitCode);
        EXPECT_EQ(5000u, record.dwWaitHint);
    }
    for (SERVICE_STATUS_HANDLE handle : status_->Handles())
        EXPECT_EQ(test::FakeStatusApi::Handle(), handle);
    // Only the start writes an event text, and a successful pause or continue writes none.
    EXPECT_THAT(events_->Texts(), ElementsAre(L"Starting ZorvoTools"));
}

// Two objects drawing from one counter interleave: 1 and 3 go to service_, 2 goes to other, and
// STOPPED takes no number.
TEST_F(SvcBaseTest, TheCounterIsSharedByEveryServiceObjectOfTheProcess)
{
    StepService other;
    auto otherStatus = boost::make_shared<test::FakeStatusApi>();
    other.SetStatusApi(otherStatus);
    other.SetEventLogApi(events_);

    service_.SetStatus(SERVICE_START_PENDING);
    other.SetStatus(SERVICE_STOP_PENDING);
    service_.SetStatus(SERVICE_PAUSED);
    other.SetStatus(SERVICE_STOPPED);

    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_PAUSED, 3}));
    EXPECT_THAT(otherStatus->Reports(),
                ElementsAre(ReportedStatus{SERVICE_STOP_PENDING, 2}, ReportedStatus{SERVICE_STOPPED, 0}));
}

// The worker and the control thread report at the same time: every report
// must carry its own number, in the order the reports go out.
TEST_F(SvcBaseTest, ConcurrentReportsNeverShareACheckPoint)
{
    const int perThread = 20000;
    std::atomic<int> ready{0};
    auto report = [this, &ready] {
        // Both threads begin together, so their reports interleave.
        ++ready;
        while (ready < 2)
            std::this_thread::yield();
        for (int i = 0; i < perThread; ++i)
            service_.SetStatus(SERVICE_START_PENDING);
    };
    std::thread worker(report);
    report();
    worker.join();

    // With 40000 reports in all, each must carry its position plus one. The check fails if two
    // reports took the same number or went out in a different order from their numbers.
    const auto reports = status_->Reports();
    ASSERT_EQ(static_cast<std::size_t>(2 * perThread), reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i)
        ASSERT_EQ(i + 1, reports[i].checkPoint) << i;
}

// Interrogate, parameter change and an unknown code are all refused with
// ERROR_CALL_NOT_IMPLEMENTED, and none of them sends a report.
TEST_F(SvcBaseTest, UnhandledControlsReturn120AndReportNothing)
{
    StartThroughServiceMain();
    const auto before = status_->Reports();
    for (DWORD code : {DWORD{SERVICE_CONTROL_INTERROGATE}, DWORD{SERVICE_CONTROL_PARAMCHANGE}, DWORD{0x80}})
        EXPECT_EQ(DWORD{ERROR_CALL_NOT_IMPLEMENTED}, status_->Control(code)) << code;
    EXPECT_EQ(before, status_->Reports());
}

// A throwing OnStart is caught. Its message goes to the log, and an error entry naming the service
// goes to the event log. The status moves straight to STOPPED with exit code 0, and every event
// source opened is closed again.
TEST_F(SvcBaseTest, FailedStartLogsAndEndsStopped)
{
    service_.failing = "start";
    StartThroughServiceMain();

    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_STOPPED, 0}));
    EXPECT_EQ(0u, status_->Records().back().dwWin32ExitCode);
    EXPECT_THAT(events_->Texts(), ElementsAre(L"Starting ZorvoTools", L"Service failed to start."));
    const auto entries = events_->Entries();
    EXPECT_EQ(EVENTLOG_INFORMATION_TYPE, entries[0].type);
    EXPECT_EQ(EVENTLOG_ERROR_TYPE, entries[1].type);
    EXPECT_EQ(L"ZorvoTools", entries[1].strings[0]);
    EXPECT_THAT(log_.Lines(), ElementsAre("tools    | ERR |start went wrong"));
    EXPECT_EQ(0, events_->OpenSources());
}

// A failed stop returns the service to RUNNING, and the control still answers NO_ERROR.
TEST_F(SvcBaseTest, FailedStopWhileRunningReportsRunningAgain)
{
    StartThroughServiceMain();
    service_.failing = "stop";
    EXPECT_EQ(DWORD{NO_ERROR}, status_->Control(SERVICE_CONTROL_STOP));

    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_RUNNING, 0},
                            ReportedStatus{SERVICE_STOP_PENDING, 2}, ReportedStatus{SERVICE_RUNNING, 0}));
    EXPECT_THAT(events_->Texts(),
                ElementsAre(L"Starting ZorvoTools", L"Stopping ZorvoTools", L"Service failed to stop."));
    EXPECT_THAT(log_.Lines(), ElementsAre("tools    | ERR |stop went wrong"));
}

TEST_F(SvcBaseTest, StopEndsStopped)
{
    StartThroughServiceMain();
    status_->Control(SERVICE_CONTROL_STOP);
    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_RUNNING, 0},
                            ReportedStatus{SERVICE_STOP_PENDING, 2}, ReportedStatus{SERVICE_STOPPED, 0}));
}

// After its pending report, a failed pause returns to RUNNING and a failed continue returns to
// PAUSED. The continue's pending report takes 3 because the failed pause already used 2.
TEST_F(SvcBaseTest, FailedPauseAndContinueRestoreTheFormerState)
{
    StartThroughServiceMain();
    service_.failing = "pause";
    status_->Control(SERVICE_CONTROL_PAUSE);
    service_.failing = "continue";
    status_->Control(SERVICE_CONTROL_CONTINUE);

    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_RUNNING, 0},
                            ReportedStatus{SERVICE_PAUSE_PENDING, 2}, ReportedStatus{SERVICE_RUNNING, 0},
                            ReportedStatus{SERVICE_CONTINUE_PENDING, 3}, ReportedStatus{SERVICE_PAUSED, 4}));
    EXPECT_THAT(events_->Texts(),
                ElementsAre(L"Starting ZorvoTools", L"Service failed to pause.", L"Service failed to resume."));
}

// Shutdown skips OnStop and reports STOPPED. A failed shutdown adds no report and writes only its
// failure text.
TEST_F(SvcBaseTest, ShutdownCallsOnlyOnShutdownAndReportsStopped)
{
    StartThroughServiceMain();
    EXPECT_EQ(DWORD{NO_ERROR}, status_->Control(SERVICE_CONTROL_SHUTDOWN));
    EXPECT_THAT(service_.steps, ElementsAre("start", "shutdown"));
    EXPECT_EQ((ReportedStatus{SERVICE_STOPPED, 0}), status_->Reports().back());

    service_.failing = "shutdown";
    const std::size_t reports = status_->Reports().size();
    status_->Control(SERVICE_CONTROL_SHUTDOWN);
    EXPECT_EQ(reports, status_->Reports().size());
    EXPECT_EQ(L"Service failed to shut down.", events_->Texts().back());
}

// When no event source can be registered, the steps still run and statuses are still reported;
// only the event entries are missing.
TEST_F(SvcBaseTest, StepsRunWhenNoEventSourceCanBeRegistered)
{
    events_->FailRegistration();
    service_.failing = "start";
    StartThroughServiceMain();
    EXPECT_TRUE(events_->Entries().empty());
    EXPECT_THAT(status_->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_STOPPED, 0}));
}

// The owner puts back the object that was there before it, so once the
// service object is gone a late control request finds none, and is answered
// as the manager answers for a service that does not run.
TEST(ServiceInstance, ALateControlFindsNoObjectAndIsAnsweredNotActive)
{
    // The counter is reset so the two reports expected at the end are numbered from 1.
    toolssvc::CSvcBase::ResetCheckPointCounterForTest();
    ASSERT_EQ(nullptr, toolssvc::g_serviceInstance);
    auto status = boost::make_shared<test::FakeStatusApi>();
    auto events = boost::make_shared<test::FakeEventLogApi>();
    {
        StepService service;
        service.SetStatusApi(status);
        service.SetEventLogApi(events);
        // Owners nest: when the inner owner ends, it puts back the object that was installed
        // before it.
        const toolssvc::CScopedServiceInstance outer(service);
        {
            StepService other;
            const toolssvc::CScopedServiceInstance inner(other);
            EXPECT_EQ(&other, toolssvc::g_serviceInstance);
        }
        EXPECT_EQ(&service, toolssvc::g_serviceInstance);
        // With no arguments, ServiceMain still starts the outer object through its fake APIs.
        toolssvc::CSvcBase::ServiceMain(0, nullptr);
    }
    EXPECT_EQ(nullptr, toolssvc::g_serviceInstance);

    // Every control that arrives after both owners have ended gets ERROR_SERVICE_NOT_ACTIVE, and
    // none adds to the two reports from the start.
    for (DWORD code : {DWORD{SERVICE_CONTROL_STOP}, DWORD{SERVICE_CONTROL_PAUSE}, DWORD{SERVICE_CONTROL_CONTINUE},
                       DWORD{SERVICE_CONTROL_INTERROGATE}, DWORD{SERVICE_CONTROL_SHUTDOWN}})
        EXPECT_EQ(DWORD{ERROR_SERVICE_NOT_ACTIVE}, status->Control(code)) << code;
    EXPECT_THAT(status->Reports(),
                ElementsAre(ReportedStatus{SERVICE_START_PENDING, 1}, ReportedStatus{SERVICE_RUNNING, 0}));
}

}  // namespace
