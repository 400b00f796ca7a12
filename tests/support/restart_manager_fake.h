#pragma once
// A made-up Restart Manager for the queries that name a file's lockers: Wine's
// RmGetList never names a process. Put it in place with
// win::scoped_restart_manager_api_t.

#include "framework/win/restart_manager.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace test {

// A process id that no process has, so no image path can be read for it.
const DWORD kNoSuchProcess = 0x7FFFFFF0;

inline RM_PROCESS_INFO Process(DWORD id, RM_APP_TYPE type, const wchar_t* name, DWORD status = 0,
                               BOOL restartable = FALSE, DWORD session = 1, const wchar_t* service = L"")
{
    RM_PROCESS_INFO info = {};
    info.Process.dwProcessId = id;
    info.ApplicationType = type;
    ::wcsncpy(info.strAppName, name, CCH_RM_MAX_APP_NAME);
    ::wcsncpy(info.strServiceShortName, service, CCH_RM_MAX_SVC_NAME);
    info.AppStatus = status;
    info.bRestartable = restartable;
    info.TSSessionId = session;
    return info;
}

// A made-up Restart Manager: it records what the queries pass and answers each
// RmGetList call from a script, the way the system does (ERROR_MORE_DATA while
// the buffer is too small).
class fake_restart_manager_t : public win::restart_manager_api_t {
public:
    struct list_answer_t {
        std::vector<RM_PROCESS_INFO> processes;
        DWORD failure = ERROR_SUCCESS;
    };

    DWORD startResult = ERROR_SUCCESS;
    DWORD registerResult = ERROR_SUCCESS;
    DWORD session = 42;
    // One answer per call; the last one repeats.
    std::vector<list_answer_t> answers{list_answer_t{}};

    std::wstring startKey;
    std::vector<std::wstring> registeredFiles;
    UINT registeredProcessCount = 99;
    UINT registeredServiceCount = 99;
    bool processArrayPassed = true;
    bool serviceArrayPassed = true;
    struct list_call_t {
        UINT count;
        bool buffer;
    };
    std::vector<list_call_t> listCalls;
    std::vector<DWORD> endedSessions;

    DWORD StartSession(DWORD* handle, DWORD flags, wchar_t* key) override
    {
        EXPECT_EQ(0u, flags);
        startKey = key;
        if (startResult == ERROR_SUCCESS)
            *handle = session;
        return startResult;
    }

    DWORD RegisterResources(DWORD handle, UINT fileCount, LPCWSTR* files, UINT processCount,
                            RM_UNIQUE_PROCESS* processes, UINT serviceCount, LPCWSTR* services) override
    {
        EXPECT_EQ(session, handle);
        for (UINT i = 0; i < fileCount; ++i)
            registeredFiles.push_back(files[i]);
        registeredProcessCount = processCount;
        registeredServiceCount = serviceCount;
        processArrayPassed = processes != nullptr;
        serviceArrayPassed = services != nullptr;
        return registerResult;
    }

    DWORD GetList(DWORD handle, UINT* needed, UINT* count, RM_PROCESS_INFO* processes, DWORD* reasons) override
    {
        EXPECT_EQ(session, handle);
        EXPECT_NE(nullptr, reasons);
        const list_answer_t& answer = answers[std::min(listCalls.size(), answers.size() - 1)];
        listCalls.push_back({*count, processes != nullptr});
        if (answer.failure != ERROR_SUCCESS)
            return answer.failure;
        *needed = static_cast<UINT>(answer.processes.size());
        if (*count < answer.processes.size())
            return ERROR_MORE_DATA;
        std::copy(answer.processes.begin(), answer.processes.end(), processes);
        *count = static_cast<UINT>(answer.processes.size());
        return ERROR_SUCCESS;
    }

    DWORD EndSession(DWORD handle) override
    {
        endedSessions.push_back(handle);
        return ERROR_SUCCESS;
    }
};

}  // namespace test
