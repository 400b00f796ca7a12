/*
 * Hosts one Windows service object. The static ServiceMain and ServiceCtrlHandler reach it through
 * g_serviceInstance and turn each manager request into a step: Start, Stop, Pause, Continue or
 * Shutdown. Each step writes an event entry, reports a pending state, calls the virtual operation
 * and then reports the final state. A thrown std::exception goes to HandleFailure, which logs it
 * and reports a fallback state. One mutex guards every status record and the process-wide
 * check-point counter, so reports from the dispatcher thread and from a derived class's worker
 * thread take check points in order.
 */
#include "toolssvc/svc_base.h"

#include "toolssvc/service_values.h"

#include <mutex>

namespace toolssvc {

// Read without a lock by both static entry points; assigned only by CScopedServiceInstance.
CSvcBase* g_serviceInstance = nullptr;

namespace {

constexpr DWORD kWaitHintMs = 5000;

// The check-point counter is process-wide; the lock also covers every
// object's status record, so the numbers go out in the order they were taken.
std::mutex& StatusLock()
{
    static std::mutex lock;
    return lock;
}

// Starts at 1 because check point 0 marks a report without progress. It grows only under
// StatusLock and is reset only by the test hook, so its numbers keep rising across steps and
// objects.
std::uint32_t g_nextCheckPoint = 1;

}  // namespace

CSvcBase::CSvcBase(const std::wstring& name)
    : name_(name), statusApi_(SystemServiceStatusApi()), eventLogApi_(SystemEventLogApi())
{
    // Until the first report, the record holds START_PENDING with no check point; every report
    // overwrites state, exit code, hint and check point but keeps the type and the accepted
    // controls.
    status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status_.dwCurrentState = SERVICE_START_PENDING;
    status_.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    status_.dwWin32ExitCode = 0;
    status_.dwServiceSpecificExitCode = 0;
    status_.dwCheckPoint = 0;
    status_.dwWaitHint = 0;
}

CSvcBase::~CSvcBase() = default;

void CSvcBase::OnStart(DWORD, LPWSTR*) {}
void CSvcBase::OnStop() {}
void CSvcBase::OnPause() {}
void CSvcBase::OnContinue() {}
void CSvcBase::OnShutdown() {}

void WINAPI CSvcBase::ServiceMain(DWORD argc, LPWSTR* argv)
{
    CSvcBase* service = g_serviceInstance;
    if (!service)
        return;
    // The handle is stored under the lock, so a report on another thread reads either null or the
    // complete handle.
    const SERVICE_STATUS_HANDLE handle = service->statusApi_->RegisterHandler(service->name_, &ServiceCtrlHandler);
    {
        std::lock_guard<std::mutex> hold(StatusLock());
        service->statusHandle_ = handle;
    }
    // The start step runs on this thread; ServiceMain returns only after OnStart has returned and
    // the final state is reported.
    service->Start(argc, argv);
}

DWORD WINAPI CSvcBase::ServiceCtrlHandler(DWORD control, DWORD, LPVOID, LPVOID)
{
    CSvcBase* service = g_serviceInstance;
    if (!service)
        return ERROR_SERVICE_NOT_ACTIVE;
    // The whole step runs on the calling thread before the return code goes back to the manager.
    switch (control) {
    case SERVICE_CONTROL_STOP: service->Stop(); return NO_ERROR;
    case SERVICE_CONTROL_PAUSE: service->Pause(); return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE: service->Continue(); return NO_ERROR;
    case SERVICE_CONTROL_SHUTDOWN: service->Shutdown(); return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void CSvcBase::Start(DWORD argc, LPWSTR* argv) noexcept
{
    try {
        WriteEventLog(L"Starting " + name_, EVENTLOG_INFORMATION_TYPE);
        ReportStatus(SERVICE_START_PENDING, true);
        OnStart(argc, argv);
        SetStatus(SERVICE_RUNNING);
    } catch (const std::exception& e) {
        // A failed start reports STOPPED with check point 0.
        HandleFailure(e, L"Service failed to start.", [this] { SetStatus(SERVICE_STOPPED); });
    }
}

void CSvcBase::Stop() noexcept
{
    // Read before any report, so a failed stop can return to RUNNING or PAUSED; SetStatus then
    // gives RUNNING check point 0 and PAUSED a new number.
    const DWORD previous = CurrentState();
    try {
        WriteEventLog(L"Stopping " + name_, EVENTLOG_INFORMATION_TYPE);
        ReportStatus(SERVICE_STOP_PENDING, true);
        OnStop();
        ReportStatus(SERVICE_STOPPED, false);
    } catch (const std::exception& e) {
        HandleFailure(e, L"Service failed to stop.", [this, previous] { SetStatus(previous); });
    }
}

void CSvcBase::Pause() noexcept
{
    try {
        ReportStatus(SERVICE_PAUSE_PENDING, true);
        OnPause();
        ReportStatus(SERVICE_PAUSED, true);
    } catch (const std::exception& e) {
        HandleFailure(e, L"Service failed to pause.", [this] { ReportStatus(SERVICE_RUNNING, false); });
    }
}

void CSvcBase::Continue() noexcept
{
    try {
        ReportStatus(SERVICE_CONTINUE_PENDING, true);
        OnContinue();
        ReportStatus(SERVICE_RUNNING, false);
    } catch (const std::exception& e) {
        HandleFailure(e, L"Service failed to resume.", [this] { ReportStatus(SERVICE_PAUSED, true); });
    }
}

void CSvcBase::Shutdown() noexcept
{
    try {
        OnShutdown();
        ReportStatus(SERVICE_STOPPED, false);
    } catch (const std::exception& e) {
        // Shutdown reports no pending state and no fallback; the state stays where the last report
        // left it.
        HandleFailure(e, L"Service failed to shut down.", [] {});
    }
}

template <typename Report>
void CSvcBase::HandleFailure(const std::exception& e, const wchar_t* entry, Report report) noexcept
{
    try {
        ToolsLog().Error(std::string(e.what()));
        WriteEventLog(entry, EVENTLOG_ERROR_TYPE);
        report();
    } catch (const std::exception&) {
        // Nothing may leave a step into the service control manager's thread.
    }
}

void CSvcBase::SetStatus(DWORD state)
{
    // For example, SetStatus(SERVICE_PAUSED) takes the next counter value, and
    // SetStatus(SERVICE_STOPPED) gets 0.
    ReportStatus(state, state != SERVICE_RUNNING && state != SERVICE_STOPPED);
}

void CSvcBase::ReportStatus(DWORD state, bool withCheckPoint)
{
    std::lock_guard<std::mutex> hold(StatusLock());
    status_.dwCurrentState = state;
    // Every report clears the exit code, so a failure shows only in the log and the event entry.
    status_.dwWin32ExitCode = 0;
    status_.dwWaitHint = kWaitHintMs;
    // With the counter at 7, a START_PENDING report gets 7 and leaves 8; a RUNNING report that
    // follows gets 0 and leaves 8.
    status_.dwCheckPoint = withCheckPoint ? g_nextCheckPoint++ : 0;
    // The lock is still held here, so reports from two threads reach the manager in counter order.
    statusApi_->SetStatus(statusHandle_, status_);
}

SERVICE_STATUS CSvcBase::GetStatus() const
{
    std::lock_guard<std::mutex> hold(StatusLock());
    return status_;
}

DWORD CSvcBase::CurrentState() const
{
    return GetStatus().dwCurrentState;
}

void CSvcBase::WriteEventLog(const std::wstring& text, WORD type) noexcept
{
    try {
        // The source is registered and deregistered for each entry, so nothing is held between
        // entries.
        const HANDLE source = eventLogApi_->RegisterSource(name_);
        if (!source)
            return;
        eventLogApi_->Report(source, type, {name_, text});
        eventLogApi_->Deregister(source);
    } catch (const std::exception&) {
        // An event entry is a courtesy to the administrator; the step goes on.
    }
}

// Keeping the former pointer lets scopes nest; ending them in reverse order restores each one.
CScopedServiceInstance::CScopedServiceInstance(CSvcBase& service) : previous_(g_serviceInstance)
{
    g_serviceInstance = &service;
}

CScopedServiceInstance::~CScopedServiceInstance()
{
    g_serviceInstance = previous_;
}

void CSvcBase::ResetCheckPointCounterForTest()
{
    std::lock_guard<std::mutex> hold(StatusLock());
    g_nextCheckPoint = 1;
}

}  // namespace toolssvc
