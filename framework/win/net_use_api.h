#pragma once
// The network-share calls (NetUse) the share connections make, behind one
// replaceable implementation. Wine accepts NetUseAdd and NetUseDel without
// doing anything and answers NetUseGetInfo with 50, so tests put an in-memory
// implementation in place with scoped_net_use_api_t.

#include <windows.h>
#include <lmcons.h>
#include <lmerr.h>
#include <lmuse.h>

namespace win {
namespace net {

// The system's signatures and results; names are never changed by the calls.
class net_use_api_t {
public:
    virtual ~net_use_api_t() = default;
    virtual NET_API_STATUS UseAdd(const wchar_t* server, DWORD level, BYTE* buffer, DWORD* parameterError) = 0;
    virtual NET_API_STATUS UseDel(const wchar_t* server, const wchar_t* useName, DWORD forceLevel) = 0;
    virtual NET_API_STATUS UseGetInfo(const wchar_t* server, const wchar_t* useName, DWORD level, BYTE** buffer) = 0;
    // Frees a buffer that UseGetInfo returned.
    virtual NET_API_STATUS ApiBufferFree(void* buffer) = 0;
};

// The implementation in use: the system's, unless a scoped replacement lives.
net_use_api_t& NetUseApi();

// Puts `api` in place of the current implementation until destroyed, then
// restores the previous one. Replacements nest; the caller keeps `api` alive.
class scoped_net_use_api_t {
public:
    explicit scoped_net_use_api_t(net_use_api_t& api);
    ~scoped_net_use_api_t();
    scoped_net_use_api_t(const scoped_net_use_api_t&) = delete;
    scoped_net_use_api_t& operator=(const scoped_net_use_api_t&) = delete;

private:
    net_use_api_t* previous_;
};

// The one owner of a buffer returned by UseGetInfo; frees it through the
// implementation that made it.
class net_api_buffer_t {
public:
    net_api_buffer_t() : api_(NetUseApi()) {}
    ~net_api_buffer_t();
    net_api_buffer_t(const net_api_buffer_t&) = delete;
    net_api_buffer_t& operator=(const net_api_buffer_t&) = delete;

    // Where the call stores the buffer; a buffer held so far is freed first.
    BYTE** InitPtr();
    BYTE* Get() const { return buffer_; }
    net_use_api_t& Api() const { return api_; }

private:
    void Free() noexcept;

    net_use_api_t& api_;
    BYTE* buffer_ = nullptr;
};

}  // namespace net
}  // namespace win
