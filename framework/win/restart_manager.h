#pragma once
// Restart Manager queries that name the processes holding a file, for the
// texts of sharing-violation errors.

#include <windows.h>
#include <restartmanager.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace win {

class win_restart_manager {
public:
    // Starts a session; throws exc::win_sys_exc_t when the system refuses.
    static boost::shared_ptr<win_restart_manager> Create();
    ~win_restart_manager();
    win_restart_manager(const win_restart_manager&) = delete;
    win_restart_manager& operator=(const win_restart_manager&) = delete;

    void RegisterFiles(const std::vector<std::wstring>& files, const std::vector<RM_UNIQUE_PROCESS>& processes,
                       const std::vector<std::wstring>& services);
    std::vector<RM_PROCESS_INFO> GetList();

    static std::wstring AppTypeName(RM_APP_TYPE type);
    static std::wstring DescribeProcess(const RM_PROCESS_INFO& process);
    // "File '<path>' locked by N processes:\n" and one line per process. Never
    // throws: a failed query gives a text that says why.
    static std::wstring DescribeFileLockers(const std::wstring& path) noexcept;

private:
    win_restart_manager(std::wstring key, DWORD session);

    std::wstring key_;
    DWORD session_;
};

// UTF-8 form of win_restart_manager::DescribeFileLockers; empty on any failure.
std::string DescribeFileLockers(const std::string& utf8Path) noexcept;

}  // namespace win
