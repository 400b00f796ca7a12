#pragma once
// A named mutex that processes of any account can share: its descriptor lets
// Everyone wait on it, query it and read the descriptor, nothing more.

#include "framework/win/handle.h"
#include "framework/win/unique_resource.h"

#include <windows.h>

#include <memory>
#include <string>

namespace win {

// A well-known SID in a block of the largest SID size, freed with LocalFree.
class win_sid_t {
public:
    // Throws exc::win_sys_exc_t, with "Failed to initialize well-known SID.".
    explicit win_sid_t(WELL_KNOWN_SID_TYPE type);

    PSID Get() const { return sid_.Get(); }
    DWORD Length() const { return length_; }

private:
    local_memory_t<void> sid_;
    DWORD length_ = 0;
};

// One acquisition of a named mutex: released (when owned) and closed when the
// holder goes.
class win_mutex_t {
public:
    static constexpr DWORD kWaitTimeoutMs = 40000;

    // The access Everyone gets: SYNCHRONIZE, READ_CONTROL, MUTANT_QUERY_STATE.
    static constexpr DWORD kEveryoneAccess = 0x120001;

    // Creates the mutex owned, or opens and waits for it. A wait that runs
    // out throws exc::runtime_exc_t; other failures exc::win_sys_exc_t.
    static std::unique_ptr<win_mutex_t> Acquire(const std::wstring& name, DWORD timeoutMs = kWaitTimeoutMs);

    win_mutex_t(HANDLE handle, bool owned) noexcept : handle_(handle), owned_(owned) {}
    ~win_mutex_t();
    win_mutex_t(const win_mutex_t&) = delete;
    win_mutex_t& operator=(const win_mutex_t&) = delete;

    HANDLE Get() const { return handle_.Get(); }
    bool IsOwned() const { return owned_; }

private:
    win_handle_t handle_;
    bool owned_;
};

}  // namespace win
