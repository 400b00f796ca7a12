#include "framework/win/restart_manager.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/uuid_text.h"

#include <objbase.h>
#include <psapi.h>

#include <sstream>

namespace win {
namespace {

// Owns a process handle opened to read the image path of a locker.
class process_handle_t {
public:
    explicit process_handle_t(HANDLE handle) : handle_(handle) {}
    ~process_handle_t()
    {
        if (handle_)
            ::CloseHandle(handle_);
    }
    process_handle_t(const process_handle_t&) = delete;
    process_handle_t& operator=(const process_handle_t&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::wstring ImagePath(DWORD processId)
{
    process_handle_t process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process.get())
        return std::wstring();
    wchar_t path[MAX_PATH] = {};
    if (::GetModuleFileNameExW(process.get(), nullptr, path, MAX_PATH) == 0)
        return std::wstring();
    return path;
}

}  // namespace

win_restart_manager::win_restart_manager(std::wstring key, DWORD session) : key_(std::move(key)), session_(session) {}

win_restart_manager::~win_restart_manager()
{
    ::RmEndSession(session_);
}

boost::shared_ptr<win_restart_manager> win_restart_manager::Create()
{
    GUID id = {};
    ::CoCreateGuid(&id);
    std::wstring key = strings::UuidToWString(id);
    // RmStartSession writes its own key into this buffer; CCH_RM_SESSION_KEY fits.
    std::vector<wchar_t> buffer(key.begin(), key.end());
    buffer.resize(std::max<std::size_t>(buffer.size(), CCH_RM_SESSION_KEY) + 1, L'\0');
    DWORD session = 0;
    const DWORD result = ::RmStartSession(&session, 0, buffer.data());
    if (result != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to start restore manager session", result);
    return boost::shared_ptr<win_restart_manager>(new win_restart_manager(key, session));
}

void win_restart_manager::RegisterFiles(const std::vector<std::wstring>& files,
                                        const std::vector<RM_UNIQUE_PROCESS>& processes,
                                        const std::vector<std::wstring>& services)
{
    std::vector<LPCWSTR> fileNames;
    for (const auto& file : files)
        fileNames.push_back(file.c_str());
    std::vector<LPCWSTR> serviceNames;
    for (const auto& service : services)
        serviceNames.push_back(service.c_str());
    std::vector<RM_UNIQUE_PROCESS> processList(processes);

    const DWORD result = ::RmRegisterResources(
        session_, static_cast<UINT>(fileNames.size()), fileNames.empty() ? nullptr : fileNames.data(),
        static_cast<UINT>(processList.size()), processList.empty() ? nullptr : processList.data(),
        static_cast<UINT>(serviceNames.size()), serviceNames.empty() ? nullptr : serviceNames.data());
    if (result != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to register restart manager resources", result);
}

std::vector<RM_PROCESS_INFO> win_restart_manager::GetList()
{
    std::vector<RM_PROCESS_INFO> processes;
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    DWORD result = ::RmGetList(session_, &needed, &count, nullptr, &reasons);
    while (result == ERROR_MORE_DATA) {
        processes.resize(needed, RM_PROCESS_INFO());
        count = needed;
        result = ::RmGetList(session_, &needed, &count, processes.data(), &reasons);
    }
    if (result == ERROR_CANCELLED)
        return {};
    if (result != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to perform restart manager get list operation", result);
    return processes;
}

std::wstring win_restart_manager::AppTypeName(RM_APP_TYPE type)
{
    switch (static_cast<int>(type)) {
    case 0: return L"UnknownApp";
    case 1: return L"MainWindow";
    case 2: return L"OtherWindow";
    case 3: return L"Service";
    case 4: return L"Explorer";
    case 5: return L"Console";
    case 1000: return L"Critical";
    default: return L"<<UnexpectedRmType:" + std::to_wstring(static_cast<int>(type)) + L">>";
    }
}

std::wstring win_restart_manager::DescribeProcess(const RM_PROCESS_INFO& process)
{
    std::wostringstream out;
    out << L"  [" << process.Process.dwProcessId << L":" << AppTypeName(process.ApplicationType) << L"] "
        << process.strAppName << L":"
        << L" Status = " << strings::Utf8ToWide(strings::ToHexDigits(static_cast<unsigned int>(process.AppStatus)))
        << L", IsRestartable = " << (process.bRestartable ? L"True" : L"False");
    if (process.TSSessionId != 0xFFFFFFFF)
        out << L", TerminalSession = " << process.TSSessionId;
    if (process.ApplicationType == RmService)
        out << L", ServiceShortName = " << process.strServiceShortName;
    const std::wstring image = ImagePath(process.Process.dwProcessId);
    if (!image.empty())
        out << L" (" << image << L")";
    return out.str();
}

std::wstring win_restart_manager::DescribeFileLockers(const std::wstring& path) noexcept
{
    try {
        try {
            auto session = Create();
            session->RegisterFiles({path}, {}, {});
            const auto processes = session->GetList();
            std::wostringstream out;
            out << L"File '" << path << L"' locked by " << processes.size() << L" processes:\n";
            for (const auto& process : processes)
                out << DescribeProcess(process) << L"\n";
            return out.str();
        } catch (const std::exception& e) {
            std::wstring reason = strings::Utf8ToWideNoThrow(e.what());
            for (std::size_t at = reason.find(L'\n'); at != std::wstring::npos; at = reason.find(L'\n', at + 2))
                reason.replace(at, 1, L". ");
            return L"File '" + path + L"' locked by another process:\n  Failed to get file lockers info. " + reason;
        }
    } catch (...) {
        return std::wstring();
    }
}

std::string DescribeFileLockers(const std::string& utf8Path) noexcept
{
    try {
        return strings::WideToUtf8(win_restart_manager::DescribeFileLockers(strings::Utf8ToWide(utf8Path)));
    } catch (...) {
        return std::string();
    }
}

}  // namespace win
