#include "framework/win/restart_manager.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/uuid_text.h"
#include "framework/win/handle.h"

#include <objbase.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <sstream>

namespace win {
namespace {

class system_restart_manager_api_t : public restart_manager_api_t {
public:
    DWORD StartSession(DWORD* session, DWORD flags, wchar_t* sessionKey) override
    {
        return ::RmStartSession(session, flags, sessionKey);
    }

    DWORD RegisterResources(DWORD session, UINT fileCount, LPCWSTR* files, UINT processCount,
                            RM_UNIQUE_PROCESS* processes, UINT serviceCount, LPCWSTR* services) override
    {
        return ::RmRegisterResources(session, fileCount, files, processCount, processes, serviceCount, services);
    }

    DWORD GetList(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO* processes, DWORD* rebootReasons) override
    {
        return ::RmGetList(session, needed, count, processes, rebootReasons);
    }

    DWORD EndSession(DWORD session) override { return ::RmEndSession(session); }
};

std::atomic<restart_manager_api_t*> replacementApi{nullptr};

// A fixed-size name field of RM_PROCESS_INFO up to its first NUL, never past
// its end even when the system filled it completely.
template <std::size_t N>
std::wstring FieldText(const WCHAR (&field)[N])
{
    return std::wstring(field, ::wcsnlen(field, N));
}

std::wstring ImagePath(DWORD processId)
{
    const win_handle_t process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process)
        return std::wstring();
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameExW(process.Get(), nullptr, path, MAX_PATH);
    return std::wstring(path, std::min<DWORD>(length, MAX_PATH));
}

}  // namespace

restart_manager_api_t& RestartManagerApi()
{
    if (restart_manager_api_t* replacement = replacementApi.load())
        return *replacement;
    // Never destroyed: a session may still end while the process exits.
    static restart_manager_api_t* const systemApi = new system_restart_manager_api_t();
    return *systemApi;
}

scoped_restart_manager_api_t::scoped_restart_manager_api_t(restart_manager_api_t& api)
    : previous_(replacementApi.exchange(&api))
{
}

scoped_restart_manager_api_t::~scoped_restart_manager_api_t()
{
    replacementApi.store(previous_);
}

win_restart_manager::win_restart_manager(std::wstring key, DWORD session, restart_manager_api_t& api)
    : key_(std::move(key)), session_(session), api_(api)
{
}

win_restart_manager::~win_restart_manager()
{
    api_.EndSession(session_);
}

boost::shared_ptr<win_restart_manager> win_restart_manager::Create()
{
    // RmStartSession writes its own key over the buffer's content, so a failed
    // CoCreateGuid only costs a zero GUID in the record.
    GUID id = {};
    ::CoCreateGuid(&id);
    std::wstring key = strings::UuidToWString(id);
    std::vector<wchar_t> buffer(key.begin(), key.end());
    buffer.resize(std::max<std::size_t>(buffer.size(), CCH_RM_SESSION_KEY) + 1, L'\0');

    restart_manager_api_t& api = RestartManagerApi();
    DWORD session = 0;
    const DWORD result = api.StartSession(&session, 0, buffer.data());
    if (result != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to start restore manager session", result);
    return boost::shared_ptr<win_restart_manager>(new win_restart_manager(std::move(key), session, api));
}

void win_restart_manager::RegisterFiles(const std::vector<std::wstring>& files,
                                        const std::vector<RM_UNIQUE_PROCESS>& processes,
                                        const std::vector<std::wstring>& services)
{
    std::vector<LPCWSTR> fileNames;
    fileNames.reserve(files.size());
    for (const auto& file : files)
        fileNames.push_back(file.c_str());
    std::vector<LPCWSTR> serviceNames;
    serviceNames.reserve(services.size());
    for (const auto& service : services)
        serviceNames.push_back(service.c_str());
    std::vector<RM_UNIQUE_PROCESS> processList(processes);

    const DWORD result = api_.RegisterResources(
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
    DWORD result = api_.GetList(session_, &needed, &count, nullptr, &reasons);
    while (result == ERROR_MORE_DATA) {
        processes.resize(needed, RM_PROCESS_INFO());
        count = needed;
        result = api_.GetList(session_, &needed, &count, processes.empty() ? nullptr : processes.data(), &reasons);
    }
    if (result == ERROR_CANCELLED)
        return {};
    if (result != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to perform restart manager get list operation", result);
    // A process may end between the two calls; the records it would have
    // filled stay zero and must not be described as lockers.
    if (count < processes.size())
        processes.resize(count);
    return processes;
}

std::wstring win_restart_manager::AppTypeName(RM_APP_TYPE type)
{
    switch (static_cast<int>(type)) {
    case RmUnknownApp: return L"UnknownApp";
    case RmMainWindow: return L"MainWindow";
    case RmOtherWindow: return L"OtherWindow";
    case RmService: return L"Service";
    case RmExplorer: return L"Explorer";
    case RmConsole: return L"Console";
    case RmCritical: return L"Critical";
    default: return L"<<UnexpectedRmType:" + std::to_wstring(static_cast<int>(type)) + L">>";
    }
}

std::wstring win_restart_manager::DescribeProcess(const RM_PROCESS_INFO& process)
{
    std::wostringstream out;
    out << L"  [" << process.Process.dwProcessId << L":" << AppTypeName(process.ApplicationType) << L"] "
        << FieldText(process.strAppName) << L":" << L" Status = "
        << strings::Utf8ToWide(strings::ToHexDigits(static_cast<unsigned int>(process.AppStatus)))
        << L", IsRestartable = " << (process.bRestartable ? L"True" : L"False");
    if (process.TSSessionId != 0xFFFFFFFF)
        out << L", TerminalSession = " << process.TSSessionId;
    if (process.ApplicationType == RmService)
        out << L", ServiceShortName = " << FieldText(process.strServiceShortName);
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
