/*
 * Tests account-name parsing and the persistent connection manager. The manager keeps one NetUse
 * connection per share path together with a user counter. Acquire connects on first use,
 * reconnects when the connection was dropped from outside, and raises the counter. Release lowers
 * it, and at zero removes the record and deletes the connection, unless files are still open on
 * it; such an idle share is swept on a later release. The NetUse fake records adds and deletes,
 * tracks the buffers it hands out, and can be scripted to fail adds, queries or deletes.
 */
#include "framework/win/persistent_connection.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/net_use_fake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using win::net::CPersistentConnectionHolder;
using win::net::SConnectionCredentials;

TEST(ParseAccountName, SplitsDomainAndUser)
{
    struct Case {
        const wchar_t* account;
        const wchar_t* domain;
        const wchar_t* user;
    };
    // The account is split at the first backslash only, and no backslash gives domain ".". An IPv6
    // literal domain is rewritten in lowercase to the ipv6-literal.net form, with ':' becoming '-'
    // and '%' becoming 's'. An IPv4 domain is kept as it is.
    const Case cases[] = {
        {L"CORP\\alice", L"CORP", L"alice"},
        {L"alice", L".", L"alice"},
        {L"CORP\\x\\y", L"CORP", L"x\\y"},
        {L"\\alice", L"", L"alice"},
        {L"fe80::1\\bob", L"fe80--1.ipv6-literal.net", L"bob"},
        {L"FE80::A%4\\bob", L"fe80--as4.ipv6-literal.net", L"bob"},
        {L"10.1.2.3\\bob", L"10.1.2.3", L"bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.account)));
        const win::net::account_name_t name = win::net::ParseAccountName(c.account);
        EXPECT_EQ(c.domain, name.domain);
        EXPECT_EQ(c.user, name.user);
        EXPECT_EQ(c.domain, win::net::GetAccountDomain(c.account));
        EXPECT_EQ(c.user, win::net::GetAccountUser(c.account));
    }
}

class PersistentConnectionTest : public ::testing::Test {
protected:
    // Keeps only the log lines written when a record is removed.
    std::vector<std::string> Removals() const
    {
        std::vector<std::string> lines;
        for (const auto& line : capture_.Lines())
            if (line.find("Unused or stale connection removed.") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Get throws when the share has no record, so this helper fails the test in that case.
    unsigned Users(const std::wstring& share) { return manager_.Get(share)->Users(); }

    const std::wstring share_ = L"\\\\srv\\share";
    const boost::shared_ptr<SConnectionCredentials> credentials_ =
        boost::make_shared<SConnectionCredentials>(SConnectionCredentials{L"CORP\\alice", L"s3cr3t"});
    test::NetUseFake netUse_;
    test::LogCapture capture_;
    // Last, so its connections are deleted while the fake is in place.
    win::net::CPersistentConnectionMngr manager_;
};

TEST_F(PersistentConnectionTest, TwoUsersShareOneConnectionUntilBothRelease)
{
    manager_.Acquire(share_, credentials_);
    manager_.Acquire(share_, credentials_);
    ASSERT_EQ(1u, netUse_.Adds().size());
    EXPECT_EQ(2u, Users(share_));
    const auto add = netUse_.Adds().front();
    EXPECT_EQ(share_, add.remote);
    EXPECT_EQ(L"alice", add.user);
    EXPECT_EQ(L"CORP", add.domain);
    EXPECT_EQ(L"s3cr3t", add.password);
    // The add uses info level 2 and wildcard assignment with no local device, taking user and
    // domain from the parsed account.
    EXPECT_EQ(2u, add.level);
    EXPECT_EQ(USE_WILDCARD, add.assignmentType);
    EXPECT_FALSE(add.localDevice);

    manager_.Release(share_);
    EXPECT_EQ(1u, Users(share_));
    EXPECT_THAT(netUse_.Deletes(), IsEmpty());

    manager_.Release(share_);
    EXPECT_THAT(netUse_.Deletes(), ElementsAre(share_));
    // Only the release that drops the last user deletes the connection, and it deletes without
    // force.
    EXPECT_THAT(netUse_.DeleteLevels(), ElementsAre(DWORD(USE_NOFORCE)));
    EXPECT_FALSE(netUse_.IsConnected(share_));
    EXPECT_THAT(Removals(), ElementsAre("         | Unused or stale connection removed. Share: [\\\\srv\\share]"));
    EXPECT_THAT(test::PartTexts(test::ThrownBy<exc::runtime_exc_t>([&] { manager_.Get(share_); })),
                ElementsAre("Connection to share doesn't exists. Path: [\\\\srv\\share]"));
    // No NetUse buffer is left unfreed, and no log line contains the password.
    EXPECT_EQ(0u, netUse_.OutstandingBuffers());
    for (const auto& line : capture_.Lines())
        EXPECT_THAT(line, Not(HasSubstr("s3cr3t")));
}

TEST_F(PersistentConnectionTest, BareUserConnectsWithAnEmptyDomain)
{
    manager_.Acquire(share_, boost::make_shared<SConnectionCredentials>(SConnectionCredentials{L"alice", L"pw"}));
    ASSERT_EQ(1u, netUse_.Adds().size());
    EXPECT_EQ(L"alice", netUse_.Adds().front().user);
    // A bare user connects with an empty domain, although ParseAccountName reports "." for it.
    EXPECT_EQ(L"", netUse_.Adds().front().domain);
}

TEST_F(PersistentConnectionTest, ReleaseAtZeroUsersThrowsAndKeepsTheRecord)
{
    // Insert adds a holder that has zero users, so the release that follows has nothing to
    // decrement.
    manager_.Insert(boost::make_shared<CPersistentConnectionHolder>(share_, credentials_));
    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { manager_.Release(share_); });
    // The release throws, and the record stays in place with 0 users. A second Insert for the same
    // share is refused as a duplicate.
    EXPECT_THAT(test::PartTexts(e), ElementsAre("Invalid persistent connection holder user counter"));
    EXPECT_EQ(0u, Users(share_));
    EXPECT_THAT(test::PartTexts(test::ThrownBy<exc::runtime_exc_t>(
                    [&] { manager_.Insert(boost::make_shared<CPersistentConnectionHolder>(share_, credentials_)); })),
                ElementsAre("Connection to share already exists. Path: [\\\\srv\\share]"));
}

TEST_F(PersistentConnectionTest, ReleaseOfAShareWithoutRecordDoesNothing)
{
    EXPECT_NO_THROW(manager_.Release(share_));
    EXPECT_THAT(netUse_.Deletes(), IsEmpty());
}

TEST_F(PersistentConnectionTest, SharePathsAreCaseSensitiveKeys)
{
    // Keys match exactly, so two spellings of one share get two connections, each with one user.
    manager_.Acquire(L"\\\\Server\\Share", credentials_);
    manager_.Acquire(L"\\\\server\\share", credentials_);
    EXPECT_EQ(2u, netUse_.Adds().size());
    EXPECT_EQ(1u, Users(L"\\\\Server\\Share"));
    EXPECT_EQ(1u, Users(L"\\\\server\\share"));
}

TEST_F(PersistentConnectionTest, ConnectionDeletedOutsideIsMadeAgain)
{
    manager_.Acquire(share_, credentials_);
    netUse_.Drop(share_);
    // The dropped connection is added again, and the user count continues from 1 to 2.
    manager_.Acquire(share_, credentials_);
    EXPECT_EQ(2u, netUse_.Adds().size());
    EXPECT_TRUE(netUse_.IsConnected(share_));
    EXPECT_EQ(2u, Users(share_));
}

TEST_F(PersistentConnectionTest, FailedFirstConnectInsertsNothing)
{
    netUse_.FailAdds(ERROR_LOGON_FAILURE);
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { manager_.Acquire(share_, credentials_); });
    // The NetUse error code survives in the exception, and no record is left behind.
    EXPECT_EQ(DWORD(ERROR_LOGON_FAILURE), e.GetCode());
    EXPECT_THAT(test::PartTexts(e), Contains("Failed to create NetUse connection to share '\\\\srv\\share'"));
    EXPECT_THROW(manager_.Get(share_), exc::runtime_exc_t);
    EXPECT_THAT(capture_.Lines(), Contains("         | Creating NetUse connection to share '\\\\srv\\share' Failed."));
}

// A reconnect that fails leaves the record without a connection; the record
// then counts as gone instead of being asked about a connection it lacks.
TEST_F(PersistentConnectionTest, RecordLeftWithoutConnectionIsReconnectedOrRemoved)
{
    manager_.Acquire(share_, credentials_);
    netUse_.Drop(share_);
    netUse_.FailAdds(ERROR_BAD_NETPATH);
    EXPECT_THROW(manager_.Acquire(share_, credentials_), exc::win_sys_exc_t);
    // The failed reconnect still counts the user and leaves the record with a null connection.
    EXPECT_EQ(nullptr, manager_.Get(share_)->Connection());
    EXPECT_EQ(1u, Users(share_));

    netUse_.FailAdds(NERR_Success);
    manager_.Acquire(share_, credentials_);
    EXPECT_NE(nullptr, manager_.Get(share_)->Connection());
    EXPECT_EQ(2u, Users(share_));

    netUse_.Drop(share_);
    netUse_.FailAdds(ERROR_BAD_NETPATH);
    EXPECT_THROW(manager_.Acquire(share_, credentials_), exc::win_sys_exc_t);
    // With no connection, the record counts as gone: this release removes it and logs the removal.
    // A further release finds no record and does nothing.
    manager_.Release(share_);
    EXPECT_THAT(Removals(), ElementsAre("         | Unused or stale connection removed. Share: [\\\\srv\\share]"));
    EXPECT_THROW(manager_.Get(share_), exc::runtime_exc_t);
    EXPECT_NO_THROW(manager_.Release(share_));
}

TEST_F(PersistentConnectionTest, IdleShareWithOpenFilesStaysUntilTheFilesClose)
{
    const std::wstring other = L"\\\\srv\\other";
    manager_.Acquire(share_, credentials_);
    // One open file keeps the connection alive after its users reach 0.
    netUse_.SetOpenFiles(share_, 1);
    manager_.Release(share_);
    EXPECT_EQ(0u, Users(share_));
    EXPECT_TRUE(netUse_.IsConnected(share_));

    netUse_.SetOpenFiles(share_, 0);
    manager_.Acquire(other, credentials_);
    manager_.Release(other);
    // Releasing another share sweeps idle records. That share is deleted first, then the earlier
    // one whose files have now closed.
    EXPECT_THAT(netUse_.Deletes(), ElementsAre(other, share_));
    EXPECT_THAT(Removals(), ElementsAre("         | Unused or stale connection removed. Share: [\\\\srv\\other]",
                                        "         | Unused or stale connection removed. Share: [\\\\srv\\share]"));
}

TEST_F(PersistentConnectionTest, QueryFailuresThrowAndFreeNothingTwice)
{
    manager_.Acquire(share_, credentials_);
    netUse_.FailQueries(ERROR_NOT_SUPPORTED);
    // A failed query during a repeat Acquire throws with its code and leaves the counter at 1.
    // GetUseCounts on the same connection fails the same way. No query buffer is leaked.
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { manager_.Acquire(share_, credentials_); });
    EXPECT_EQ(DWORD(ERROR_NOT_SUPPORTED), e.GetCode());
    EXPECT_THAT(test::PartTexts(e), Contains("Failed to get information about connection to share '\\\\srv\\share'"));
    EXPECT_EQ(1u, Users(share_));

    const win::net::CPersistentConnection* connection = manager_.Get(share_)->Connection();
    ASSERT_NE(nullptr, connection);
    EXPECT_THAT(test::PartTexts(test::ThrownBy<exc::win_sys_exc_t>([&] { connection->GetUseCounts(); })),
                Contains("Failed to get usage information about connection to share '\\\\srv\\share'"));
    netUse_.FailQueries(NERR_Success);
    EXPECT_EQ(0u, netUse_.OutstandingBuffers());
}

TEST_F(PersistentConnectionTest, FailedDeleteIsLoggedNotThrown)
{
    manager_.Acquire(share_, credentials_);
    netUse_.FailDeletes(ERROR_DEVICE_IN_USE);
    // A failed delete is logged by the connection's destructor instead of thrown, and the record
    // is removed anyway.
    EXPECT_NO_THROW(manager_.Release(share_));
    EXPECT_THROW(manager_.Get(share_), exc::runtime_exc_t);
    EXPECT_THAT(capture_.Lines(), Contains("         | ERR |~CPersistentConnection"));
    EXPECT_THAT(capture_.Lines(), Contains("         | >>  |Failed to delete connection to share '\\\\srv\\share'"));
}

TEST_F(PersistentConnectionTest, UseCountsOfAMissingConnectionAreZero)
{
    // A connection object for a share with no NetUse connection reports zero counts and logs that
    // it was not found.
    const win::net::CPersistentConnection connection(share_);
    const win::net::use_counts_t counts = connection.GetUseCounts();
    EXPECT_EQ(0u, counts.refCount);
    EXPECT_EQ(0u, counts.useCount);
    EXPECT_THAT(capture_.Lines(), Contains("         | Connection to share '\\\\srv\\share' not found."));
}

}  // namespace
