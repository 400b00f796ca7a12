#include "framework/win/service.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"

#include <boost/make_shared.hpp>

#include <utility>

namespace win {
namespace {

constexpr std::uint32_t kStartPolls = 30;
constexpr DWORD kPollPauseMs = 1000;

// Failure texts carry the name in the ANSI code page; the time-outs of Stop
// carry it in UTF-8.
std::string AnsiText(const std::wstring& text)
{
    return strings::WideToAnsiNoThrow(text);
}

bool IsPending(std::uint32_t state)
{
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
}

}  // namespace

win_scm_t::win_scm_t(SC_HANDLE handle, std::wstring host, bool local) noexcept
    : handle_(handle), host_(std::move(host)), local_(local)
{
}

win_scm_t::~win_scm_t()
{
    if (handle_)
        ::CloseServiceHandle(handle_);
}

boost::shared_ptr<win_scm_t> win_scm_t::OpenLocal()
{
    const SC_HANDLE handle = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!handle)
        throw exc::win_sys_exc_t("Cannot connect to the service control manager.", ::GetLastError());
    return boost::make_shared<win_scm_t>(handle, L"localhost", true);
}

std::wstring win_scm_t::GetHostSuffix() const
{
    if (local_)
        return std::wstring();
    return strings::FormatPositionalW(L"Host: '%1'.", host_);
}

win_svc_t::win_svc_t(boost::shared_ptr<win_scm_t> scm) : scm_(std::move(scm)), pause_([] { ::Sleep(kPollPauseMs); }) {}

win_svc_t::~win_svc_t()
{
    if (handle_)
        ::CloseServiceHandle(handle_);
}

void win_svc_t::Create(const wchar_t* name, const wchar_t* displayName, const wchar_t* binaryPath,
                       std::uint32_t startType)
{
    if (!name)
        throw service_usage_exc_t("Bad argument: pszServiceName");
    if (!displayName)
        throw service_usage_exc_t("Bad argument: pszDisplayName");
    if (!binaryPath)
        throw service_usage_exc_t("Bad argument: pszBinaryPathName");
    handle_ = ::CreateServiceW(scm_->GetHandle(), name, displayName, GENERIC_ALL, SERVICE_WIN32_OWN_PROCESS, startType,
                               SERVICE_ERROR_NORMAL, binaryPath, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!handle_) {
        const DWORD error = ::GetLastError();
        throw exc::win_sys_exc_t("Failed to create service '%1'. %2", strings::WideToAnsi(name),
                                 AnsiText(scm_->GetHostSuffix()), error);
    }
    name_ = name;
}

void win_svc_t::Open(const wchar_t* name, std::uint32_t desiredAccess)
{
    if (!name)
        throw service_usage_exc_t("Bad argument: pszServiceName");
    handle_ = ::OpenServiceW(scm_->GetHandle(), name, desiredAccess);
    if (!handle_) {
        const DWORD error = ::GetLastError();
        throw exc::win_sys_exc_t("Failed to open service '%1'. %2", strings::WideToAnsi(name),
                                 AnsiText(scm_->GetHostSuffix()), error);
    }
    name_ = name;
}

void win_svc_t::Start()
{
    if (!handle_)
        throw exc::runtime_exc_t("Bad state: service '%1'  is not opened or created. %2", AnsiText(name_),
                                 AnsiText(scm_->GetHostSuffix()));
    if (!::StartServiceA(handle_, 0, nullptr)) {
        const DWORD error = ::GetLastError();
        throw exc::win_sys_exc_t("Failed to start service '%1'. %2", AnsiText(name_), AnsiText(scm_->GetHostSuffix()),
                                 error);
    }
    for (std::uint32_t poll = 0; poll < kStartPolls; ++poll) {
        std::uint32_t state = 0;
        if (TryReadState(state) && state == SERVICE_RUNNING)
            return;
        Pause();
    }
    throw exc::runtime_exc_t("Timed out to start service '%1'. %2", AnsiText(name_), AnsiText(scm_->GetHostSuffix()));
}

void win_svc_t::Stop(std::uint32_t polls)
{
    std::uint32_t used = 0;
    std::uint32_t state = QueryState();
    while (IsPending(state)) {
        if (used >= polls)
            throw exc::runtime_exc_t("Timed out to stop service '%1' (service is in PENDING state).",
                                     strings::WideToUtf8NoThrow(name_));
        Pause();
        ++used;
        state = QueryState();
    }
    if (state == SERVICE_STOPPED)
        return;

    SERVICE_STATUS status = {};
    if (!::ControlService(handle_, SERVICE_CONTROL_STOP, &status)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SERVICE_NOT_ACTIVE)
            return;
        if (error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL || status.dwCurrentState == SERVICE_START_PENDING)
            throw exc::win_sys_exc_t("Failed to stop service '%1'. %2", AnsiText(name_),
                                     AnsiText(scm_->GetHostSuffix()), error);
    }
    for (; used < polls; ++used) {
        if (QueryState() == SERVICE_STOPPED)
            return;
        Pause();
    }
    if (QueryState() != SERVICE_STOPPED)
        throw exc::runtime_exc_t("Timed out to stop service '%1'.", strings::WideToUtf8NoThrow(name_));
}

std::uint32_t win_svc_t::QueryState()
{
    if (!handle_)
        throw service_usage_exc_t("Bad state: service not opened or created");
    SERVICE_STATUS status = {};
    if (!::QueryServiceStatus(handle_, &status)) {
        const DWORD error = ::GetLastError();
        throw exc::win_sys_exc_t("Failed to query state of the service '%1'. %2", AnsiText(name_),
                                 AnsiText(scm_->GetHostSuffix()), error);
    }
    return status.dwCurrentState;
}

void win_svc_t::SetPause(pause_t pause)
{
    pause_ = std::move(pause);
}

bool win_svc_t::TryReadState(std::uint32_t& state)
{
    SERVICE_STATUS status = {};
    if (!::QueryServiceStatus(handle_, &status))
        return false;
    state = status.dwCurrentState;
    return true;
}

void win_svc_t::Pause()
{
    if (pause_)
        pause_();
}

}  // namespace win
