#include "framework/win/persistent_connection.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/logging/trace.h"
#include "framework/net/unc_host.h"
#include "framework/strings/conversion.h"
#include "framework/win/net_use_api.h"

#include <boost/make_shared.hpp>

namespace win {
namespace net {
namespace {

// Share paths appear in texts in the ANSI code page.
std::string Ansi(const std::wstring& text)
{
    return strings::WideToAnsiNoThrow(text);
}

logging::log_section_t& Log()
{
    return logging::DefaultSection();
}

}  // namespace

account_name_t ParseAccountName(const std::wstring& account)
{
    const std::size_t separator = account.find(L'\\');
    if (separator == std::wstring::npos)
        return account_name_t{L".", account};
    return account_name_t{ToIpv6LiteralHost(account.substr(0, separator)), account.substr(separator + 1)};
}

std::wstring GetAccountDomain(const std::wstring& account)
{
    return ParseAccountName(account).domain;
}

std::wstring GetAccountUser(const std::wstring& account)
{
    return ParseAccountName(account).user;
}

CPersistentConnection::CPersistentConnection(std::wstring sharePath) : sharePath_(std::move(sharePath)) {}

CPersistentConnection::~CPersistentConnection()
{
    try {
        Delete();
    } catch (const std::exception& e) {
        Log().Error("~CPersistentConnection", e);
    }
}

void CPersistentConnection::Delete() const
{
    if (!Exists())
        return;
    logging::trace_t trace(Log(), strings::Format("Deleting NetUse connection to share '%1'.", Ansi(sharePath_)));
    const NET_API_STATUS status = NetUseApi().UseDel(nullptr, sharePath_.c_str(), USE_NOFORCE);
    if (status != NERR_Success)
        throw exc::win_sys_exc_t("Failed to delete connection to share '%1'", Ansi(sharePath_), status);
    trace.Done();
}

bool CPersistentConnection::Exists() const
{
    logging::trace_t trace(Log(),
                           strings::Format("Checking that NetUse connection to share '%1' exists.", Ansi(sharePath_)));
    net_api_buffer_t buffer;
    const NET_API_STATUS status = buffer.Api().UseGetInfo(nullptr, sharePath_.c_str(), 2, buffer.InitPtr());
    if (status != NERR_Success && status != NERR_UseNotFound)
        throw exc::win_sys_exc_t("Failed to get information about connection to share '%1'", Ansi(sharePath_), status);
    trace.Done();
    return status == NERR_Success;
}

use_counts_t CPersistentConnection::GetUseCounts() const
{
    net_api_buffer_t buffer;
    const NET_API_STATUS status = buffer.Api().UseGetInfo(nullptr, sharePath_.c_str(), 2, buffer.InitPtr());
    if (status == NERR_UseNotFound) {
        Log().Info(strings::Format("Connection to share '%1' not found.", Ansi(sharePath_)));
        return use_counts_t();
    }
    if (status != NERR_Success || !buffer.Get())
        throw exc::win_sys_exc_t("Failed to get usage information about connection to share '%1'", Ansi(sharePath_),
                                 status);
    const auto* info = reinterpret_cast<const USE_INFO_2*>(buffer.Get());
    return use_counts_t{info->ui2_refcount, info->ui2_usecount};
}

CPersistentConnectionHolder::CPersistentConnectionHolder(std::wstring sharePath,
                                                         boost::shared_ptr<SConnectionCredentials> credentials)
    : sharePath_(std::move(sharePath)), credentials_(std::move(credentials))
{
}

void CPersistentConnectionHolder::Connect(const SConnectionCredentials& credentials) const
{
    logging::trace_t trace(Log(), strings::Format("Creating NetUse connection to share '%1'", Ansi(sharePath_)));
    const account_name_t name = ParseAccountName(credentials.account);
    // The record wants writable texts; the password copy lives only for the call.
    std::wstring remote = sharePath_;
    std::wstring user = name.user;
    std::wstring domain = name.domain == L"." ? std::wstring() : name.domain;
    std::wstring password = credentials.password;
    USE_INFO_2 info = {};
    info.ui2_local = nullptr;
    info.ui2_remote = remote.data();
    info.ui2_password = password.data();
    info.ui2_asg_type = USE_WILDCARD;
    info.ui2_username = user.data();
    info.ui2_domainname = domain.data();
    DWORD parameterError = 0;
    const NET_API_STATUS status = NetUseApi().UseAdd(nullptr, 2, reinterpret_cast<BYTE*>(&info), &parameterError);
    if (status != NERR_Success)
        throw exc::win_sys_exc_t("Failed to create NetUse connection to share '%1'", Ansi(sharePath_), status);
    trace.Done();
}

void CPersistentConnectionHolder::Reconnect()
{
    connection_.reset();
    if (!credentials_)
        throw exc::runtime_exc_t("No credentials to connect to share '%1'", Ansi(sharePath_));
    // The connection object is made only once the connection exists, so a
    // failed attempt deletes nothing.
    Connect(*credentials_);
    connection_.reset(new CPersistentConnection(sharePath_));
}

bool CPersistentConnectionHolder::IsConnected() const
{
    return connection_ && connection_->Exists();
}

void CPersistentConnectionHolder::RemoveUser()
{
    if (users_ == 0)
        throw exc::runtime_exc_t("Invalid persistent connection holder user counter");
    --users_;
}

CPersistentConnectionMngr::CPersistentConnectionMngr() = default;

CPersistentConnectionMngr::~CPersistentConnectionMngr() = default;

void CPersistentConnectionMngr::Acquire(const std::wstring& sharePath,
                                        const boost::shared_ptr<SConnectionCredentials>& credentials)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (shares_.find(sharePath) == shares_.end()) {
        const auto holder = boost::make_shared<CPersistentConnectionHolder>(sharePath, credentials);
        holder->Reconnect();
        InsertLocked(holder);
    }
    const auto holder = GetLocked(sharePath);
    // A holder whose last reconnect failed has no connection: it is gone too.
    if (!holder->IsConnected())
        holder->Reconnect();
    holder->AddUser();
}

void CPersistentConnectionMngr::Release(const std::wstring& sharePath)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (shares_.find(sharePath) == shares_.end())
        return;
    GetLocked(sharePath)->RemoveUser();
    RemoveUnusedLocked();
}

boost::shared_ptr<CPersistentConnectionHolder> CPersistentConnectionMngr::Get(const std::wstring& sharePath)
{
    std::lock_guard<std::mutex> hold(lock_);
    return GetLocked(sharePath);
}

void CPersistentConnectionMngr::Insert(const boost::shared_ptr<CPersistentConnectionHolder>& holder)
{
    std::lock_guard<std::mutex> hold(lock_);
    InsertLocked(holder);
}

boost::shared_ptr<CPersistentConnectionHolder> CPersistentConnectionMngr::GetLocked(const std::wstring& sharePath) const
{
    const auto found = shares_.find(sharePath);
    if (found == shares_.end())
        throw exc::runtime_exc_t("Connection to share doesn't exists. Path: [%1]",
                                 strings::WideToUtf8NoThrow(sharePath));
    return found->second;
}

void CPersistentConnectionMngr::InsertLocked(const boost::shared_ptr<CPersistentConnectionHolder>& holder)
{
    if (!shares_.emplace(holder->SharePath(), holder).second)
        throw exc::runtime_exc_t("Connection to share already exists. Path: [%1]",
                                 strings::WideToUtf8NoThrow(holder->SharePath()));
}

void CPersistentConnectionMngr::RemoveUnusedLocked()
{
    for (auto entry = shares_.begin(); entry != shares_.end();) {
        const CPersistentConnectionHolder& holder = *entry->second;
        const CPersistentConnection* connection = holder.Connection();
        // A holder without a connection is stale, whatever its count says.
        const bool used =
            connection && (holder.Users() > 0 || connection->GetUseCounts().refCount > 0) && connection->Exists();
        if (used) {
            ++entry;
            continue;
        }
        const std::string share = Ansi(entry->first);
        entry = shares_.erase(entry);
        Log().Info(strings::Format("Unused or stale connection removed. Share: [%1]", share));
    }
}

}  // namespace net
}  // namespace win
