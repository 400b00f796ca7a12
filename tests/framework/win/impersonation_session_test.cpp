/*
 * Tests RAII impersonation sessions for three kinds of context: a thread token, an SSPI security
 * context found by GUID in the common library registry, and share credentials served through the
 * persistent connection manager. A session impersonates in its constructor and undoes that in its
 * destructor. Nested sessions on one context share that context's per-thread nesting depth. Every
 * failure is wrapped with a final "Failed to impersonate user." trace and leaves the depth at 0.
 * SSPI calls go to a scoped fake, and NetUse calls go to a fake connection layer, so results can
 * be scripted and recorded.
 */
#include "framework/win/impersonation_session.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/system/common_lib_ctx.h"
#include "framework/win/persistent_connection.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/net_use_fake.h"
#include "support/singleton_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <vector>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using win::CImpersonationContext;
using win::win_impersonation_session_t;

// Whether the calling thread runs under a token of its own.
bool ThreadImpersonates()
{
    HANDLE token = nullptr;
    // OpenAsSelf is TRUE, and any failure, including the thread having no token, counts as not
    // impersonating.
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token))
        return false;
    ::CloseHandle(token);
    return true;
}

boost::shared_ptr<win::win_handle_t> ProcessToken()
{
    win::win_handle_t token;
    // Duplicate, query and impersonate rights are requested because the session duplicates the
    // token before impersonating with it. A failure is raised with GetLastError's code.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE, token.InitPtr()))
        throw exc::win_sys_exc_t("OpenProcessToken", ::GetLastError());
    return win::ShareHandle(std::move(token));
}

TEST(TokenSession, NestedSessionsKeepTheIdentityUntilTheOuterEnds)
{
    const auto context = CImpersonationContext::ForToken(ProcessToken());
    // The test thread must start without a token of its own, or the final check could not tell a
    // revert from the starting state.
    ASSERT_FALSE(ThreadImpersonates());
    {
        win_impersonation_session_t outer(context);
        EXPECT_TRUE(outer.IsImpersonated());
        EXPECT_TRUE(ThreadImpersonates());
        {
            win_impersonation_session_t inner(context);
            EXPECT_EQ(2, context->nesting->Depth());
        }
        EXPECT_TRUE(ThreadImpersonates());
        EXPECT_EQ(1, context->nesting->Depth());
    }
    EXPECT_FALSE(ThreadImpersonates());
    EXPECT_EQ(0, context->nesting->Depth());
}

TEST(TokenSession, TokenThatCannotBeDuplicatedFailsTheSession)
{
    // Any handle that is not a token makes the duplication fail.
    win::win_handle_t event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // An event handle stands where a token is expected, so the duplication step fails.
    const auto context = CImpersonationContext::ForToken(win::ShareHandle(std::move(event)));
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { win_impersonation_session_t session(context); });
    EXPECT_THAT(test::PartTexts(e), Contains("Failed to duplicate the impersonation token."));
    EXPECT_EQ(test::Trace("Failed to impersonate user."), e.GetParts().back());
    // The failed constructor leaves neither an impersonated thread nor a raised nesting depth.
    EXPECT_FALSE(ThreadImpersonates());
    EXPECT_EQ(0, context->nesting->Depth());
}

TEST(TokenSession, ContextWithoutTokenDoesNothing)
{
    win_impersonation_session_t session(CImpersonationContext::ForToken(nullptr));
    EXPECT_FALSE(session.IsImpersonated());
    EXPECT_FALSE(ThreadImpersonates());
}

// Records the SSPI calls and answers with scripted statuses.
class SspiFake : public win::sspi_api_t {
public:
    SECURITY_STATUS ImpersonateContext(CtxtHandle* context) override
    {
        impersonated.push_back(context->dwLower);
        return impersonateStatus;
    }

    SECURITY_STATUS RevertContext(CtxtHandle* context) override
    {
        reverted.push_back(context->dwLower);
        return revertStatus;
    }

    SECURITY_STATUS impersonateStatus = 0;
    SECURITY_STATUS revertStatus = 0;
    std::vector<ULONG_PTR> impersonated;
    std::vector<ULONG_PTR> reverted;
};

// Registers a record whose handle has dwLower 77 under id_ in the process-wide registry. The
// destructor removes it, so no entry leaks into other tests.
class SecurityContextSessionTest : public ::testing::Test {
protected:
    SecurityContextSessionTest()
    {
        auto record = boost::make_shared<win::CSecurityContextRecord>();
        record->handle.dwLower = 77;
        record->handle.dwUpper = 0;
        Registry().Register(id_, record);
    }

    ~SecurityContextSessionTest() override { Registry().Remove(id_); }

    static win::CImpersonationContextRegistry& Registry() { return CCommonLibCtx::Instance()->ContextRegistry(); }

    const GUID id_ = {0x5e55, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    SspiFake sspi_;
    // Declared after sspi_, so the fake exists before the scope installs it and is destroyed only
    // after the scope ends.
    win::scoped_sspi_api_t scope_{sspi_};
    test::LogCapture capture_;
};

// Unlike the token case, each nested session calls ImpersonateContext, three times in all.
// RevertContext runs once, when the outermost session ends, and never before.
TEST_F(SecurityContextSessionTest, NestedSessionsImpersonateEachTimeAndRevertOnce)
{
    const auto context = CImpersonationContext::ForSecurityContext(id_);
    {
        win_impersonation_session_t outer(context);
        {
            win_impersonation_session_t middle(context);
            win_impersonation_session_t inner(context);
        }
        EXPECT_THAT(sspi_.reverted, IsEmpty());
    }
    EXPECT_THAT(sspi_.impersonated, ElementsAre(77u, 77u, 77u));
    EXPECT_THAT(sspi_.reverted, ElementsAre(77u));
    EXPECT_THAT(capture_.Lines(), Contains("         | Impersonating security context. ok."));
    EXPECT_THAT(capture_.Lines(), Contains("         | Reverting security context. ok."));
}

TEST_F(SecurityContextSessionTest, RefusedImpersonationFailsTheSession)
{
    sspi_.impersonateStatus = static_cast<SECURITY_STATUS>(0x80090302);
    const auto context = CImpersonationContext::ForSecurityContext(id_);
    // The scripted status appears in hex in the message. The depth stays 0 because the session
    // never entered.
    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { win_impersonation_session_t session(context); });
    EXPECT_THAT(test::PartTexts(e),
                ElementsAre("Security context failed to impersonate: 0x80090302.", "Failed to impersonate user."));
    EXPECT_THAT(capture_.Lines(), Contains("         | Impersonating security context. Failed."));
    EXPECT_EQ(0, context->nesting->Depth());
}

TEST_F(SecurityContextSessionTest, FailedRevertIsLogged)
{
    sspi_.revertStatus = static_cast<SECURITY_STATUS>(0x80090301);
    {
        win_impersonation_session_t session(CImpersonationContext::ForSecurityContext(id_));
    }
    EXPECT_THAT(capture_.Lines(), Contains("         | ERR |Security context failed to revert to self: 0x80090301."));
    EXPECT_THAT(capture_.Lines(), Contains("         | >>  |--tr:Impersonation session failed to revert to self."));
}

TEST_F(SecurityContextSessionTest, UnknownOrEmptyRecordFailsTheSession)
{
    const GUID unknown = {0xbad, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    const auto missing = test::ThrownBy<exc::runtime_exc_t>(
        [&] { win_impersonation_session_t session(CImpersonationContext::ForSecurityContext(unknown)); });
    EXPECT_THAT(test::PartTexts(missing), ElementsAre("Context '{00000bad-0000-0000-0000-000000000001}' not found.",
                                                      "Failed to impersonate user."));

    // A registered but null record fails with its own message. It is removed right after, because
    // the fixture only cleans up id_. Neither failure reaches SSPI.
    Registry().Register(unknown, nullptr);
    const auto empty = test::ThrownBy<exc::runtime_exc_t>(
        [&] { win_impersonation_session_t session(CImpersonationContext::ForSecurityContext(unknown)); });
    Registry().Remove(unknown);
    EXPECT_THAT(test::PartTexts(empty), ElementsAre("Security context is null.", "Failed to impersonate user."));
    EXPECT_THAT(sspi_.impersonated, IsEmpty());
}

TEST_F(SecurityContextSessionTest, ZeroIdDoesNothing)
{
    // An all-zero GUID means no context: nothing is impersonated and SSPI is not called.
    win_impersonation_session_t session(CImpersonationContext::ForSecurityContext(GUID()));
    EXPECT_FALSE(session.IsImpersonated());
    EXPECT_THAT(sspi_.impersonated, IsEmpty());
}

class ShareSessionTest : public ::testing::Test {
protected:
    // Each call builds a new context for the same share and credentials.
    boost::shared_ptr<CImpersonationContext> Context()
    {
        return CImpersonationContext::ForShareConnection(share_,
                                                         boost::make_shared<win::net::SConnectionCredentials>(
                                                             win::net::SConnectionCredentials{L"CORP\\svc", L"pw"}));
    }

    const std::wstring share_ = L"\\\\srv\\share";
    test::NetUseFake netUse_;
    test::LogCapture capture_;
};

TEST_F(ShareSessionTest, NestedSessionsReleaseEveryAcquire)
{
    // The session takes the connection manager from the singleton manager, which must exist for
    // the whole test.
    test::ScopedSingletonManager singletons;
    const auto manager = util::CSingletonManager::Get<win::net::CPersistentConnectionMngr>();
    const auto context = Context();
    {
        win_impersonation_session_t outer(context);
        {
            win_impersonation_session_t middle(context);
            win_impersonation_session_t inner(context);
            // Every nested session acquires the share, so three sessions give three users. Unlike
            // SSPI, each session releases again as it ends.
            EXPECT_EQ(3u, manager->Get(share_)->Users());
        }
        EXPECT_EQ(1u, manager->Get(share_)->Users());
        EXPECT_TRUE(netUse_.IsConnected(share_));
    }
    // The outermost release drops the last user. The manager then removes the record and deletes
    // the connection, after exactly one add and one delete.
    EXPECT_THROW(manager->Get(share_), exc::runtime_exc_t);
    EXPECT_EQ(1u, netUse_.Adds().size());
    EXPECT_THAT(netUse_.Deletes(), ElementsAre(share_));
    EXPECT_EQ(0, context->nesting->Depth());
}

TEST_F(ShareSessionTest, WithoutSingletonManagerTheSessionFails)
{
    const auto e = test::ThrownBy<util::CSingletonManagerIsNotInitializedExc>(
        [&] { win_impersonation_session_t session(Context()); });
    // The failure is wrapped twice: first by the singleton lookup, then by the session. No
    // connection is attempted.
    EXPECT_THAT(test::PartTexts(e), ElementsAre("Singleton manager is not initialized",
                                                "Failed to get singleton. Type: [win::net::CPersistentConnectionMngr]",
                                                "Failed to impersonate user."));
    EXPECT_THAT(netUse_.Adds(), IsEmpty());
}

TEST_F(ShareSessionTest, ContextWithoutCredentialsDoesNothing)
{
    // Null credentials make the session do nothing, so no NetUse connection is added.
    win_impersonation_session_t session(CImpersonationContext::ForShareConnection(share_, nullptr));
    EXPECT_FALSE(session.IsImpersonated());
    EXPECT_THAT(netUse_.Adds(), IsEmpty());
}

}  // namespace
