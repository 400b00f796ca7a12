#pragma once
// An in-memory stand-in for the system's NetUse calls, in place while the
// object lives. It keeps the connections it was asked to make, answers
// queries about them, records every call, and can be told to fail or to lose
// a connection as if it had been deleted outside the process.

#include "framework/win/net_use_api.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace test {

class NetUseFake : public win::net::net_use_api_t {
public:
    struct add_call_t {
        std::wstring remote;
        std::wstring user;
        std::wstring domain;
        std::wstring password;
        DWORD level = 0;
        DWORD assignmentType = 0;
        bool localDevice = false;
    };

    NetUseFake();
    ~NetUseFake() override;

    NET_API_STATUS UseAdd(const wchar_t* server, DWORD level, BYTE* buffer, DWORD* parameterError) override;
    NET_API_STATUS UseDel(const wchar_t* server, const wchar_t* useName, DWORD forceLevel) override;
    NET_API_STATUS UseGetInfo(const wchar_t* server, const wchar_t* useName, DWORD level, BYTE** buffer) override;
    NET_API_STATUS ApiBufferFree(void* buffer) override;

    // Non-zero: the status every later call of that kind returns.
    void FailAdds(NET_API_STATUS status);
    void FailDeletes(NET_API_STATUS status);
    void FailQueries(NET_API_STATUS status);

    // The connection vanishes as if deleted by someone else.
    void Drop(const std::wstring& remote);
    // Objects open on the share (ui2_refcount).
    void SetOpenFiles(const std::wstring& remote, DWORD count);

    bool IsConnected(const std::wstring& remote) const;
    std::vector<add_call_t> Adds() const;
    std::vector<std::wstring> Deletes() const;
    std::vector<DWORD> DeleteLevels() const;
    // Buffers handed out by UseGetInfo and not freed yet.
    std::size_t OutstandingBuffers() const;

private:
    mutable std::mutex lock_;
    std::map<std::wstring, USE_INFO_2> connections_;
    std::set<void*> buffers_;
    std::vector<add_call_t> adds_;
    std::vector<std::wstring> deletes_;
    std::vector<DWORD> deleteLevels_;
    NET_API_STATUS addFailure_ = NERR_Success;
    NET_API_STATUS deleteFailure_ = NERR_Success;
    NET_API_STATUS queryFailure_ = NERR_Success;
    // Last, so it is taken out first.
    win::net::scoped_net_use_api_t scope_;
};

}  // namespace test
