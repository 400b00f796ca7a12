#pragma once
// A thin wrapper over the service control manager: one manager connection and
// one service through it, created or opened, started, stopped and queried with
// fixed polls of one second and fixed failure texts.

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace win {

// A call on a service object with a null argument, or before it was opened.
class service_usage_exc_t : public std::exception {
public:
    explicit service_usage_exc_t(const char* text) : text_(text) {}
    const char* what() const noexcept override { return text_; }

private:
    const char* text_;
};

// One connection to a service control manager; closes its handle at the end.
class win_scm_t {
public:
    // Takes ownership of the handle, which may be null.
    win_scm_t(SC_HANDLE handle, std::wstring host, bool local) noexcept;
    ~win_scm_t();
    win_scm_t(const win_scm_t&) = delete;
    win_scm_t& operator=(const win_scm_t&) = delete;

    // The local manager with all access, as "localhost". Throws exc::win_sys_exc_t
    // "Cannot connect to the service control manager." when refused.
    static boost::shared_ptr<win_scm_t> OpenLocal();

    // Empty for the local machine, else "Host: '<host>'.": the tail of every
    // failure text of the services opened through this connection.
    std::wstring GetHostSuffix() const;

    SC_HANDLE GetHandle() const noexcept { return handle_; }
    const std::wstring& GetHost() const noexcept { return host_; }
    bool IsLocal() const noexcept { return local_; }

private:
    SC_HANDLE handle_;
    std::wstring host_;
    bool local_;
};

// One service. Each object is created or opened once; its handle closes with
// the object, before the manager connection it holds.
class win_svc_t {
public:
    // The wait between two state reads of Start and Stop.
    using pause_t = std::function<void()>;

    explicit win_svc_t(boost::shared_ptr<win_scm_t> scm);
    ~win_svc_t();
    win_svc_t(const win_svc_t&) = delete;
    win_svc_t& operator=(const win_svc_t&) = delete;

    // An own-process service with normal error control, run as LocalSystem.
    // Null arguments throw service_usage_exc_t "Bad argument: <name>" before
    // any system call; a refusal throws exc::win_sys_exc_t.
    void Create(const wchar_t* name, const wchar_t* displayName, const wchar_t* binaryPath, std::uint32_t startType);
    void Open(const wchar_t* name, std::uint32_t desiredAccess);

    // Returns once the service runs; fails when it was running already
    // (1056), or when it is not running after 30 polls.
    void Start();
    // Returns once the service is stopped. `polls` bounds the pauses of both
    // waits together: for a pending start or stop before the stop request,
    // and for the stop itself after it.
    void Stop(std::uint32_t polls);
    // The service's dwCurrentState.
    std::uint32_t QueryState();

    // Replaces the one-second pause, so callers can count the polls.
    void SetPause(pause_t pause);

    // Null until Create or Open succeeded; for the owner's own calls
    // (deletion, description, failure actions).
    SC_HANDLE GetHandle() const noexcept { return handle_; }
    const std::wstring& GetName() const noexcept { return name_; }

private:
    bool TryReadState(std::uint32_t& state);
    void Pause();

    SC_HANDLE handle_ = nullptr;
    boost::shared_ptr<win_scm_t> scm_;
    std::wstring name_;
    pause_t pause_;
};

}  // namespace win
