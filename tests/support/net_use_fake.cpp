#include "support/net_use_fake.h"

namespace test {
namespace {

std::wstring Text(const wchar_t* text)
{
    return text ? std::wstring(text) : std::wstring();
}

}  // namespace

NetUseFake::NetUseFake() : scope_(*this) {}

NetUseFake::~NetUseFake()
{
    for (void* buffer : buffers_)
        delete static_cast<USE_INFO_2*>(buffer);
}

NET_API_STATUS NetUseFake::UseAdd(const wchar_t*, DWORD level, BYTE* buffer, DWORD*)
{
    std::lock_guard<std::mutex> hold(lock_);
    const auto* info = reinterpret_cast<const USE_INFO_2*>(buffer);
    add_call_t call;
    call.level = level;
    if (level == 2 && info) {
        call.remote = Text(info->ui2_remote);
        call.user = Text(info->ui2_username);
        call.domain = Text(info->ui2_domainname);
        call.password = Text(info->ui2_password);
        call.assignmentType = info->ui2_asg_type;
        call.localDevice = info->ui2_local != nullptr;
    }
    adds_.push_back(call);
    if (addFailure_ != NERR_Success)
        return addFailure_;
    if (level != 2 || !info || !info->ui2_remote)
        return ERROR_INVALID_PARAMETER;
    USE_INFO_2& connection = connections_[call.remote];
    connection.ui2_status = USE_OK;
    connection.ui2_asg_type = call.assignmentType;
    ++connection.ui2_usecount;
    return NERR_Success;
}

NET_API_STATUS NetUseFake::UseDel(const wchar_t*, const wchar_t* useName, DWORD forceLevel)
{
    std::lock_guard<std::mutex> hold(lock_);
    deletes_.push_back(Text(useName));
    deleteLevels_.push_back(forceLevel);
    if (deleteFailure_ != NERR_Success)
        return deleteFailure_;
    return connections_.erase(Text(useName)) != 0 ? NERR_Success : NERR_UseNotFound;
}

NET_API_STATUS NetUseFake::UseGetInfo(const wchar_t*, const wchar_t* useName, DWORD level, BYTE** buffer)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (queryFailure_ != NERR_Success)
        return queryFailure_;
    if (level != 2 || !buffer)
        return ERROR_INVALID_LEVEL;
    const auto found = connections_.find(Text(useName));
    if (found == connections_.end())
        return NERR_UseNotFound;
    auto* info = new USE_INFO_2(found->second);
    buffers_.insert(info);
    *buffer = reinterpret_cast<BYTE*>(info);
    return NERR_Success;
}

NET_API_STATUS NetUseFake::ApiBufferFree(void* buffer)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (buffers_.erase(buffer) == 0)
        return ERROR_INVALID_PARAMETER;
    delete static_cast<USE_INFO_2*>(buffer);
    return NERR_Success;
}

void NetUseFake::FailAdds(NET_API_STATUS status)
{
    std::lock_guard<std::mutex> hold(lock_);
    addFailure_ = status;
}

void NetUseFake::FailDeletes(NET_API_STATUS status)
{
    std::lock_guard<std::mutex> hold(lock_);
    deleteFailure_ = status;
}

void NetUseFake::FailQueries(NET_API_STATUS status)
{
    std::lock_guard<std::mutex> hold(lock_);
    queryFailure_ = status;
}

void NetUseFake::Drop(const std::wstring& remote)
{
    std::lock_guard<std::mutex> hold(lock_);
    connections_.erase(remote);
}

void NetUseFake::SetOpenFiles(const std::wstring& remote, DWORD count)
{
    std::lock_guard<std::mutex> hold(lock_);
    connections_.at(remote).ui2_refcount = count;
}

bool NetUseFake::IsConnected(const std::wstring& remote) const
{
    std::lock_guard<std::mutex> hold(lock_);
    return connections_.count(remote) != 0;
}

std::vector<NetUseFake::add_call_t> NetUseFake::Adds() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return adds_;
}

std::vector<std::wstring> NetUseFake::Deletes() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return deletes_;
}

std::vector<DWORD> NetUseFake::DeleteLevels() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return deleteLevels_;
}

std::size_t NetUseFake::OutstandingBuffers() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return buffers_.size();
}

}  // namespace test
