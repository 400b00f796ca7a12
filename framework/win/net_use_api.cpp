#include "framework/win/net_use_api.h"

#include <lmapibuf.h>

#include <atomic>

namespace win {
namespace net {
namespace {

class system_net_use_api_t : public net_use_api_t {
public:
    NET_API_STATUS UseAdd(const wchar_t* server, DWORD level, BYTE* buffer, DWORD* parameterError) override
    {
        return ::NetUseAdd(const_cast<wchar_t*>(server), level, buffer, parameterError);
    }

    NET_API_STATUS UseDel(const wchar_t* server, const wchar_t* useName, DWORD forceLevel) override
    {
        return ::NetUseDel(const_cast<wchar_t*>(server), const_cast<wchar_t*>(useName), forceLevel);
    }

    NET_API_STATUS UseGetInfo(const wchar_t* server, const wchar_t* useName, DWORD level, BYTE** buffer) override
    {
        return ::NetUseGetInfo(const_cast<wchar_t*>(server), const_cast<wchar_t*>(useName), level, buffer);
    }

    NET_API_STATUS ApiBufferFree(void* buffer) override { return ::NetApiBufferFree(buffer); }
};

std::atomic<net_use_api_t*> replacementApi{nullptr};

}  // namespace

net_use_api_t& NetUseApi()
{
    if (net_use_api_t* replacement = replacementApi.load())
        return *replacement;
    // Never destroyed: connections are still deleted while the process exits.
    static net_use_api_t* const systemApi = new system_net_use_api_t();
    return *systemApi;
}

scoped_net_use_api_t::scoped_net_use_api_t(net_use_api_t& api) : previous_(replacementApi.exchange(&api)) {}

scoped_net_use_api_t::~scoped_net_use_api_t()
{
    replacementApi.store(previous_);
}

net_api_buffer_t::~net_api_buffer_t()
{
    Free();
}

BYTE** net_api_buffer_t::InitPtr()
{
    Free();
    return &buffer_;
}

void net_api_buffer_t::Free() noexcept
{
    if (buffer_)
        api_.ApiBufferFree(buffer_);
    buffer_ = nullptr;
}

}  // namespace net
}  // namespace win
