#pragma once
// Network-share connections with explicit credentials, kept open while
// impersonation sessions use them. One process-wide manager (a singleton)
// holds one record per share path with a count of its users; the first user
// connects, a connection that vanished is made again, and every release drops
// the records nobody uses any more or whose connection is gone.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace win {
namespace net {

// The password is kept as given and never written to a log line or an
// exception text.
struct SConnectionCredentials {
    // "DOMAIN\user" or a bare user name.
    std::wstring account;
    std::wstring password;
};

struct account_name_t {
    std::wstring domain;
    std::wstring user;
};

// Splits at the first "\": the domain before it (an IPv6 literal rewritten to
// its UNC host form), the user after it. Without a "\" the domain is ".".
account_name_t ParseAccountName(const std::wstring& account);
std::wstring GetAccountDomain(const std::wstring& account);
std::wstring GetAccountUser(const std::wstring& account);

struct use_counts_t {
    std::uint32_t refCount = 0;
    std::uint32_t useCount = 0;
};

// One existing NetUse connection. Destroying the object deletes the
// connection when it still exists; that never throws, a failure is logged.
class CPersistentConnection {
public:
    explicit CPersistentConnection(std::wstring sharePath);
    ~CPersistentConnection();
    CPersistentConnection(const CPersistentConnection&) = delete;
    CPersistentConnection& operator=(const CPersistentConnection&) = delete;

    // False when the system knows no connection to the share; throws
    // exc::win_sys_exc_t for any other failure.
    bool Exists() const;
    // Both counts 0 when the connection is not found.
    use_counts_t GetUseCounts() const;
    const std::wstring& SharePath() const { return sharePath_; }

private:
    void Delete() const;

    std::wstring sharePath_;
};

// One share's record in the manager.
class CPersistentConnectionHolder {
public:
    CPersistentConnectionHolder(std::wstring sharePath, boost::shared_ptr<SConnectionCredentials> credentials);
    CPersistentConnectionHolder(const CPersistentConnectionHolder&) = delete;
    CPersistentConnectionHolder& operator=(const CPersistentConnectionHolder&) = delete;

    // Creates a NetUse connection to the holder's share with `credentials`.
    void Connect(const SConnectionCredentials& credentials) const;
    // Deletes the current connection and connects again. On failure the
    // holder is left without a connection.
    void Reconnect();
    // True while the holder has a connection that the system still knows.
    bool IsConnected() const;

    const std::wstring& SharePath() const { return sharePath_; }
    // Null while the holder has no connection.
    const CPersistentConnection* Connection() const { return connection_.get(); }
    std::uint32_t Users() const { return users_; }
    void AddUser() { ++users_; }
    // Throws exc::runtime_exc_t when the count is already 0.
    void RemoveUser();

private:
    std::wstring sharePath_;
    boost::shared_ptr<SConnectionCredentials> credentials_;
    std::unique_ptr<CPersistentConnection> connection_;
    std::uint32_t users_ = 0;
};

class CPersistentConnectionMngr {
public:
    CPersistentConnectionMngr();
    ~CPersistentConnectionMngr();
    CPersistentConnectionMngr(const CPersistentConnectionMngr&) = delete;
    CPersistentConnectionMngr& operator=(const CPersistentConnectionMngr&) = delete;

    // Adds a user to the share's record, connecting first when there is no
    // record or its connection is gone. A failure leaves the counts as they were.
    void Acquire(const std::wstring& sharePath, const boost::shared_ptr<SConnectionCredentials>& credentials);
    // Takes a user away, then removes every record that is idle or stale. A
    // share without a record is ignored.
    void Release(const std::wstring& sharePath);

    // The share's record; throws exc::runtime_exc_t when there is none.
    boost::shared_ptr<CPersistentConnectionHolder> Get(const std::wstring& sharePath);
    // Throws exc::runtime_exc_t when the share already has a record.
    void Insert(const boost::shared_ptr<CPersistentConnectionHolder>& holder);

private:
    boost::shared_ptr<CPersistentConnectionHolder> GetLocked(const std::wstring& sharePath) const;
    void InsertLocked(const boost::shared_ptr<CPersistentConnectionHolder>& holder);
    void RemoveUnusedLocked();

    // Not recursive: nothing that runs under it may call back into the manager.
    std::mutex lock_;
    // Case-sensitive: \\Server\Share and \\server\share are two records.
    std::map<std::wstring, boost::shared_ptr<CPersistentConnectionHolder>> shares_;
};

}  // namespace net
}  // namespace win
