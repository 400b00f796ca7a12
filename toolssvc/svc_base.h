#pragma once
// The Windows service host: the service main function and the control handler
// that the service control manager calls, the start, stop, pause, continue and
// shutdown steps around five operations a derived class fills in, the status
// reports and short entries in the application event log.

#include "toolssvc/service_api.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <string>

namespace toolssvc {

class CSvcBase {
public:
    explicit CSvcBase(const std::wstring& name);
    virtual ~CSvcBase();
    CSvcBase(const CSvcBase&) = delete;
    CSvcBase& operator=(const CSvcBase&) = delete;

    // What a derived service does in each step; a failure is a thrown
    // std::exception. The base versions do nothing.
    virtual void OnStart(DWORD argc, LPWSTR* argv);
    virtual void OnStop();
    virtual void OnPause();
    virtual void OnContinue();
    virtual void OnShutdown();

    // The dispatcher's entry points; both reach the object through
    // g_serviceInstance. A control that finds no object there is answered
    // ERROR_SERVICE_NOT_ACTIVE, as the manager answers for a service that
    // does not run.
    static void WINAPI ServiceMain(DWORD argc, LPWSTR* argv);
    static DWORD WINAPI ServiceCtrlHandler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);

    // The steps. Each catches every std::exception, logs it, writes an error
    // entry to the event log and reports the state that fits.
    void Start(DWORD argc, LPWSTR* argv) noexcept;
    void Stop() noexcept;
    void Pause() noexcept;
    void Continue() noexcept;
    void Shutdown() noexcept;

    // Check point 0 for RUNNING and STOPPED, the next counter value otherwise.
    void SetStatus(DWORD state);
    // EVENTLOG_INFORMATION_TYPE or EVENTLOG_ERROR_TYPE. Does nothing when no
    // event source can be registered; never throws.
    void WriteEventLog(const std::wstring& text, WORD type) noexcept;

    const std::wstring& GetName() const { return name_; }
    // A copy of the status record as last reported.
    SERVICE_STATUS GetStatus() const;

    // Replace the system calls; only before the service starts.
    void SetStatusApi(const boost::shared_ptr<IServiceStatusApi>& api) { statusApi_ = api; }
    void SetEventLogApi(const boost::shared_ptr<IEventLogApi>& api) { eventLogApi_ = api; }

    // TEST HOOK ONLY; production code never uses it. Puts the process-wide
    // check-point counter back to its first value, 1.
    static void ResetCheckPointCounterForTest();

protected:
    // Sets the state, Win32 exit code 0, wait hint 5000 and the check point
    // (the next counter value, or 0), and reports the record. Record and
    // counter change under one lock, shared by every thread that reports.
    void ReportStatus(DWORD state, bool withCheckPoint);

private:
    DWORD CurrentState() const;
    // The failure path of a step: the error line, the event entry, then the
    // report that restores a state. Never throws.
    template <typename Report>
    void HandleFailure(const std::exception& e, const wchar_t* entry, Report report) noexcept;

    std::wstring name_;
    SERVICE_STATUS status_;
    SERVICE_STATUS_HANDLE statusHandle_ = nullptr;
    boost::shared_ptr<IServiceStatusApi> statusApi_;
    boost::shared_ptr<IEventLogApi> eventLogApi_;
};

// The running service object, set and reset only by CScopedServiceInstance.
extern CSvcBase* g_serviceInstance;

// Makes a service object the one the dispatcher's callbacks reach while the
// owner lives, and puts the former one back when it ends: a control request
// that arrives late never calls into an object that is gone. The owner must
// not outlive the object.
class CScopedServiceInstance {
public:
    explicit CScopedServiceInstance(CSvcBase& service);
    ~CScopedServiceInstance();
    CScopedServiceInstance(const CScopedServiceInstance&) = delete;
    CScopedServiceInstance& operator=(const CScopedServiceInstance&) = delete;

private:
    CSvcBase* previous_;
};

}  // namespace toolssvc
