#pragma once
// Restart Manager queries that name the processes holding a file, for the
// texts of sharing-violation errors.

#include <windows.h>
#include <restartmanager.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace win {

// The Restart Manager calls the queries make, with the system's signatures and
// results. Wine's RmGetList never reports a process, so tests put a made-up
// implementation in place with scoped_restart_manager_api_t.
class restart_manager_api_t {
public:
    virtual ~restart_manager_api_t() = default;
    virtual DWORD StartSession(DWORD* session, DWORD flags, wchar_t* sessionKey) = 0;
    virtual DWORD RegisterResources(DWORD session, UINT fileCount, LPCWSTR* files, UINT processCount,
                                    RM_UNIQUE_PROCESS* processes, UINT serviceCount, LPCWSTR* services) = 0;
    virtual DWORD GetList(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO* processes,
                          DWORD* rebootReasons) = 0;
    virtual DWORD EndSession(DWORD session) = 0;
};

// The implementation in use: the system's, unless a scoped replacement lives.
restart_manager_api_t& RestartManagerApi();

// Puts `api` in place of the current implementation until destroyed, then
// restores the previous one. Replacements nest; the caller keeps `api` alive.
class scoped_restart_manager_api_t {
public:
    explicit scoped_restart_manager_api_t(restart_manager_api_t& api);
    ~scoped_restart_manager_api_t();
    scoped_restart_manager_api_t(const scoped_restart_manager_api_t&) = delete;
    scoped_restart_manager_api_t& operator=(const scoped_restart_manager_api_t&) = delete;

private:
    restart_manager_api_t* previous_;
};

class win_restart_manager {
public:
    // Starts a session; throws exc::win_sys_exc_t when the system refuses.
    static boost::shared_ptr<win_restart_manager> Create();
    // Ends the session.
    ~win_restart_manager();
    win_restart_manager(const win_restart_manager&) = delete;
    win_restart_manager& operator=(const win_restart_manager&) = delete;

    // Empty lists are passed as a count of 0 and no array.
    void RegisterFiles(const std::vector<std::wstring>& files, const std::vector<RM_UNIQUE_PROCESS>& processes,
                       const std::vector<std::wstring>& services);
    // The processes using the registered resources; empty when the system
    // cancelled the query.
    std::vector<RM_PROCESS_INFO> GetList();

    static std::wstring AppTypeName(RM_APP_TYPE type);
    // One line without a line end: id, type, name, status, restartability,
    // terminal session, service name and image path where they apply.
    static std::wstring DescribeProcess(const RM_PROCESS_INFO& process);
    // "File '<path>' locked by N processes:\n" and one line per process. Never
    // throws: a failed query gives a text that says why.
    static std::wstring DescribeFileLockers(const std::wstring& path) noexcept;

private:
    win_restart_manager(std::wstring key, DWORD session, restart_manager_api_t& api);

    std::wstring key_;
    DWORD session_;
    // The session ends through the implementation that started it, even if the
    // scoped replacement has been taken out meanwhile.
    restart_manager_api_t& api_;
};

// UTF-8 form of win_restart_manager::DescribeFileLockers; empty on any failure.
std::string DescribeFileLockers(const std::string& utf8Path) noexcept;

}  // namespace win
