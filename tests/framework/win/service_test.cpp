/*
 * Exercises the service wrapper against the local service manager, using a real test service
 * program registered under a name unique to each test object. Each test builds a test_service_t
 * registration, whose destructor always tries to stop and delete what the test left behind. The
 * fixture's win_svc_t objects share one manager connection and replace the wrapper's pause with a
 * 50 ms sleep that counts calls, so timeouts can be asserted as a number of polls. Failures are
 * checked by exception type, by system error code and by the exact message parts, including the
 * host suffix a remote connection adds.
 */
#include "framework/win/service.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using test::PartTexts;
using test::ThrownBy;

// Returns the folder of the running test executable by cutting its module path at the last
// backslash; the test service program is started from that folder.
std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// Copies each wchar_t into a char, which keeps only ASCII text unchanged; the generated service
// names are built from ASCII letters, digits and an underscore.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Builds the expected parts by constructing the same exception type with the same message and
// code, so tests compare the whole part list the wrapper produces.
std::vector<std::string> SystemFailureParts(std::uint32_t code, const std::string& message)
{
    return PartTexts(exc::win_sys_exc_t(message, code));
}

// Polls up to 100 times, 100 ms apart (about ten seconds), until opening the name fails with
// ERROR_SERVICE_DOES_NOT_EXIST; a successful open or any other error counts as still present.
bool WaitUntilGone(const wchar_t* name)
{
    const SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        const SC_HANDLE service = ::OpenServiceW(scm, name, SERVICE_QUERY_STATUS);
        // A non-null handle means the service still exists, so the last error only matters when
        // the open returned null.
        gone = service == nullptr && ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
        if (service != nullptr)
            ::CloseServiceHandle(service);
        if (!gone)
            ::Sleep(100);
    }
    ::CloseServiceHandle(scm);
    return gone;
}

// A registration of the test service program under a name of this test
// alone. At the end it releases whatever pending state the service sits in,
// stops it and deletes it, so a failed test leaves nothing in the manager.
class test_service_t {
public:
    // The static counter makes every registration in the process distinct: in process 4120 the
    // second object is named ZorvoTestSvc4120_2, so concurrent test processes do not collide.
    explicit test_service_t(const wchar_t* mode)
    {
        static int counter = 0;
        name_ = L"ZorvoTestSvc" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
        const std::wstring eventName = L"ZorvoTestSvcRelease." + name_;
        // Manual reset, initially unset: once set, the event stays set for every waiter. Its name
        // is passed on the service program's command line so the program can open the same event.
        release_ = ::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        // The executable path is quoted so that a folder containing spaces stays one argument;
        // mode, service name and event name follow as separate arguments.
        binaryPath_ = L"\"" + OwnFolder() + L"\\zorvo_test_service.exe\" " + mode + L" " + name_ + L" " + eventName;
    }

    ~test_service_t()
    {
        ::SetEvent(release_);
        const SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        const SC_HANDLE service = ::OpenServiceW(scm, name_.c_str(), SERVICE_ALL_ACCESS);
        if (service) {
            SERVICE_STATUS status = {};
            ::ControlService(service, SERVICE_CONTROL_STOP, &status);
            // The loop also ends when QueryServiceStatus fails, and DeleteService is called
            // whether or not the service reached SERVICE_STOPPED within the 100 polls.
            for (int i = 0;
                 i < 100 && ::QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
                ::Sleep(100);
            ::DeleteService(service);
            ::CloseServiceHandle(service);
        }
        ::CloseServiceHandle(scm);
        ::CloseHandle(release_);
    }

    // Copying is deleted because two owners would each set and close the same event and delete the
    // same service.
    test_service_t(const test_service_t&) = delete;
    test_service_t& operator=(const test_service_t&) = delete;

    const wchar_t* Name() const { return name_.c_str(); }
    std::string NarrowName() const { return Narrow(name_); }
    const wchar_t* BinaryPath() const { return binaryPath_.c_str(); }
    // Lets a test end a held pending state before the destructor does so.
    void Release() const { ::SetEvent(release_); }

private:
    std::wstring name_;
    std::wstring binaryPath_;
    HANDLE release_ = nullptr;
};

// Every service object built here shares scm_, the one connection to the local manager opened for
// each test.
class ServiceControl : public ::testing::Test {
protected:
    // A service object whose one-second pauses are short and counted.
    std::unique_ptr<win::win_svc_t> NewService()
    {
        auto service = std::make_unique<win::win_svc_t>(scm_);
        // The lambda captures this, so a service object must not outlive the fixture that made it.
        service->SetPause([this] {
            ++pauses_;
            ::Sleep(50);
        });
        return service;
    }

    // Creates the registration as a demand-start service and starts it; as the tests show, Start
    // returns once the service is running and throws otherwise.
    std::unique_ptr<win::win_svc_t> CreateStarted(const test_service_t& registration)
    {
        auto service = NewService();
        service->Create(registration.Name(), L"Zorvo test service", registration.BinaryPath(), SERVICE_DEMAND_START);
        service->Start();
        return service;
    }

    boost::shared_ptr<win::win_scm_t> scm_ = win::win_scm_t::OpenLocal();
    int pauses_ = 0;
};

// The local connection names localhost as its host but adds nothing to failure texts.
TEST_F(ServiceControl, LocalManagerHasNoHostSuffix)
{
    EXPECT_TRUE(scm_->IsLocal());
    EXPECT_EQ(L"localhost", scm_->GetHost());
    EXPECT_EQ(L"", scm_->GetHostSuffix());
}

// A fresh create reports stopped, Start waits until running, and a second Start surfaces
// ERROR_SERVICE_ALREADY_RUNNING with the service name in the text.
TEST_F(ServiceControl, CreatesStartsStopsAndDeletes)
{
    const test_service_t registration(L"runs");
    auto service = NewService();
    service->Create(registration.Name(), L"Zorvo test service", registration.BinaryPath(), SERVICE_DEMAND_START);
    EXPECT_EQ(static_cast<std::uint32_t>(SERVICE_STOPPED), service->QueryState());
    EXPECT_EQ(registration.Name(), service->GetName());

    service->Start();
    EXPECT_EQ(static_cast<std::uint32_t>(SERVICE_RUNNING), service->QueryState());

    // The expected text ends with a space and no host, because the local suffix is empty.
    const auto again = ThrownBy<exc::win_sys_exc_t>([&] { service->Start(); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_SERVICE_ALREADY_RUNNING), again.GetCode());
    EXPECT_EQ(SystemFailureParts(ERROR_SERVICE_ALREADY_RUNNING,
                                 "Failed to start service '" + registration.NarrowName() + "'. "),
              PartTexts(again));

    service->Stop(30);
    EXPECT_EQ(static_cast<std::uint32_t>(SERVICE_STOPPED), service->QueryState());

    // A stopped service: one state read, no stop request and no pause.
    pauses_ = 0;
    service->Stop(30);
    EXPECT_EQ(0, pauses_);

    // The manager removes a service marked for deletion only after the handles open on it are
    // closed, so the wrapper is reset before waiting for the name to disappear.
    ASSERT_TRUE(::DeleteService(service->GetHandle()));
    service.reset();
    // The manager drops a deleted service once its process has ended, which
    // may be a moment after the stop was reported.
    ASSERT_TRUE(WaitUntilGone(registration.Name()));
    auto gone = NewService();
    // Opening the removed name now fails with the "Failed to open" text.
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { gone->Open(registration.Name(), GENERIC_ALL); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST), e.GetCode());
    EXPECT_EQ(SystemFailureParts(ERROR_SERVICE_DOES_NOT_EXIST,
                                 "Failed to open service '" + registration.NarrowName() + "'. "),
              PartTexts(e));
}

// An object opened by name controls the same service as the one that created it, so a stop made
// through one is seen through the other.
TEST_F(ServiceControl, OpensAnExistingServiceAndStopsIt)
{
    const test_service_t registration(L"runs");
    const auto creator = CreateStarted(registration);

    auto opened = NewService();
    opened->Open(registration.Name(), GENERIC_ALL);
    EXPECT_EQ(static_cast<std::uint32_t>(SERVICE_RUNNING), opened->QueryState());
    opened->Stop(30);
    EXPECT_EQ(static_cast<std::uint32_t>(SERVICE_STOPPED), creator->QueryState());
}

// A failed create leaves the second object without a handle, so its later calls fail as usage
// errors, not system errors.
TEST_F(ServiceControl, SecondCreateOfANameFails)
{
    const test_service_t registration(L"runs");
    auto first = NewService();
    first->Create(registration.Name(), L"Zorvo test service", registration.BinaryPath(), SERVICE_DEMAND_START);

    auto second = NewService();
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] {
        second->Create(registration.Name(), L"Zorvo test service", registration.BinaryPath(), SERVICE_DEMAND_START);
    });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_SERVICE_EXISTS), e.GetCode());
    EXPECT_EQ(SystemFailureParts(ERROR_SERVICE_EXISTS,
                                 "Failed to create service '" + registration.NarrowName() + "'. "),
              PartTexts(e));
    EXPECT_EQ(nullptr, second->GetHandle());
    EXPECT_THROW(second->QueryState(), win::service_usage_exc_t);
}

// Each null is rejected with a usage error naming the parameter, checked in the order service
// name, display name, binary path; the first case has all three null and reports only the service
// name.
TEST_F(ServiceControl, NullArgumentsFailBeforeAnySystemCall)
{
    const test_service_t registration(L"runs");
    const wchar_t* name = registration.Name();
    const wchar_t* path = registration.BinaryPath();
    struct {
        const wchar_t* name;
        const wchar_t* displayName;
        const wchar_t* binaryPath;
        const char* text;
    } const cases[] = {
        {nullptr, nullptr, nullptr, "Bad argument: pszServiceName"},
        {name, nullptr, path, "Bad argument: pszDisplayName"},
        {name, L"Zorvo test service", nullptr, "Bad argument: pszBinaryPathName"},
    };
    // Each case uses a fresh object so that no earlier failure can leave state behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto service = NewService();
        const auto e = ThrownBy<win::service_usage_exc_t>(
            [&] { service->Create(c.name, c.displayName, c.binaryPath, SERVICE_DEMAND_START); });
        EXPECT_STREQ(c.text, e.what());
    }
    auto service = NewService();
    EXPECT_STREQ("Bad argument: pszServiceName",
                 ThrownBy<win::service_usage_exc_t>([&] { service->Open(nullptr, GENERIC_ALL); }).what());

    // Nothing reached the manager.
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { service->Open(name, GENERIC_ALL); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST), e.GetCode());
}

// Start reports the missing handle as a runtime exception whose text has an empty name and a
// double space, while QueryState and Stop throw the usage exception with a fixed text.
TEST_F(ServiceControl, ServiceNeverOpenedReportsItsBadState)
{
    auto service = NewService();
    const auto start = ThrownBy<exc::runtime_exc_t>([&] { service->Start(); });
    EXPECT_EQ(test::OnlyMessage("Bad state: service ''  is not opened or created. "), start.GetParts());
    for (const auto& action :
         {std::function<void()>([&] { service->QueryState(); }), std::function<void()>([&] { service->Stop(30); })}) {
        const auto e = ThrownBy<win::service_usage_exc_t>(action);
        EXPECT_STREQ("Bad state: service not opened or created", e.what());
    }
}

// Every failure text from a remote connection, whether a system error or a bad state, ends with
// the host suffix.
TEST_F(ServiceControl, FailureTextsNameTheHostOfARemoteConnection)
{
    const auto remote = boost::make_shared<win::win_scm_t>(nullptr, L"srv01", false);
    EXPECT_EQ(L"Host: 'srv01'.", remote->GetHostSuffix());

    win::win_svc_t service(remote);
    const auto create = ThrownBy<exc::win_sys_exc_t>(
        [&] { service.Create(L"ZorvoNoSuchService", L"Zorvo", L"C:\\none.exe", SERVICE_DEMAND_START); });
    // The code is taken from the exception itself, so the test does not depend on which error the
    // remote create returns, only on the text around it.
    EXPECT_EQ(SystemFailureParts(create.GetCode(), "Failed to create service 'ZorvoNoSuchService'. Host: 'srv01'."),
              PartTexts(create));
    const auto start = ThrownBy<exc::runtime_exc_t>([&] { service.Start(); });
    EXPECT_EQ(test::OnlyMessage("Bad state: service ''  is not opened or created. Host: 'srv01'."), start.GetParts());
}

// The never-runs program stays start pending, so Start polls 30 times with one pause each, then
// throws a timeout and leaves the service pending.
TEST_F(ServiceControl, StartGivesUpAfterThirtyPollsOfAServiceThatNeverRuns)
{
    const test_service_t registration(L"never-runs");
    auto service = NewService();
    service->Create(registration.Name(), L"Zorvo test service", registration.BinaryPath(), SERVICE_DEMAND_START);

    const auto e = ThrownBy<exc::runtime_exc_t>([&] { service->Start(); });
    EXPECT_EQ(test::OnlyMessage("Timed out to start service '" + registration.NarrowName() + "'. "), e.GetParts());
    EXPECT_EQ(30, pauses_);
    EXPECT_EQ(static_cast<std::uint32_t>(SERVICE_START_PENDING), service->QueryState());

    // A pending start uses up the stop's polls before any stop request.
    const std::string pendingText =
        "Timed out to stop service '" + registration.NarrowName() + "' (service is in PENDING state).";
    // Stop(0) and Stop(3) both throw the pending text after exactly as many pauses as the polls
    // they were given.
    for (const std::uint32_t polls : {0u, 3u}) {
        pauses_ = 0;
        const auto stop = ThrownBy<exc::runtime_exc_t>([&] { service->Stop(polls); });
        EXPECT_EQ(test::OnlyMessage(pendingText), stop.GetParts());
        EXPECT_EQ(static_cast<int>(polls), pauses_);
    }
}

// The slow-stop program accepts the stop request but stays stop pending until the release event is
// set.
TEST_F(ServiceControl, StopOfAServiceThatStaysStopPending)
{
    const test_service_t registration(L"slow-stop");
    const auto service = CreateStarted(registration);

    pauses_ = 0;
    const auto timedOut = ThrownBy<exc::runtime_exc_t>([&] { service->Stop(2); });
    // Here the stop request was sent, so the timeout text has no pending clause; the following
    // Stop(0) finds the service still pending and reports that clause.
    EXPECT_EQ(test::OnlyMessage("Timed out to stop service '" + registration.NarrowName() + "'."), timedOut.GetParts());
    EXPECT_EQ(2, pauses_);
    EXPECT_EQ(static_cast<std::uint32_t>(SERVICE_STOP_PENDING), service->QueryState());

    const auto pending = ThrownBy<exc::runtime_exc_t>([&] { service->Stop(0); });
    EXPECT_EQ(test::OnlyMessage("Timed out to stop service '" + registration.NarrowName() +
                                "' (service is in PENDING state)."),
              pending.GetParts());

    // Once released, the service finishes stopping within the 100 polls allowed.
    registration.Release();
    service->Stop(100);
    EXPECT_EQ(static_cast<std::uint32_t>(SERVICE_STOPPED), service->QueryState());
}

}  // namespace
