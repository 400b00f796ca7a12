/*
 * Tests the share impersonation registry, which maps a UNC server or share to an impersonation
 * context and resolves a path to the most specific entry, falling back from the share to the
 * server. It also tests how lookup results are logged: at most once per share root within a set
 * interval. The GUID-keyed context registry and the per-thread nesting counter are tested here as
 * well. Contexts are built without a token, so any session they open leaves the thread's identity
 * alone.
 */
#include "framework/win/share_impersonation_registry.h"

#include "framework/exc/exc_base.h"
#include "framework/win/impersonation_session.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <thread>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using win::CImpersonationContext;

// A token context without a token: its sessions do nothing, so lookups can
// be tested without changing the thread's identity.
boost::shared_ptr<CImpersonationContext> InertContext()
{
    return CImpersonationContext::ForToken(nullptr);
}

// Parse's result is dereferenced without a check, so callers must pass UNC paths. Parse returns an
// empty result for local paths.
win::net::CUncPath Parsed(const wchar_t* path)
{
    return *win::net::CUncPath::Parse(path);
}

TEST(CShareImpersonationRegistry, ShareEntryFirstThenServerEntry)
{
    // The constructor argument sets the logging interval. With 60, repeated lookups stay silent
    // for the whole test; the test that passes 0 makes each lookup log again.
    win::CShareImpersonationRegistry registry(60);
    const auto server = InertContext();
    const auto share = InertContext();
    registry.Register(L"\\\\SRV", server);
    // Parts deeper than the share are dropped, so this entry is stored under share "data" of
    // "srv". Matching ignores case, as the lookups and the Remove below show.
    registry.Register(L"\\\\srv\\Data\\ignored\\part", share);

    // The share entry wins over the server entry. The long "\\?\UNC\" form with different case
    // resolves to the same share.
    EXPECT_EQ(share, registry.FindForPath(Parsed(L"\\\\srv\\data\\x.txt")));
    EXPECT_EQ(share, registry.FindForPath(Parsed(L"\\\\?\\UNC\\Srv\\DATA")));
    // A different share, or a path naming only the server, falls back to the server entry.
    EXPECT_EQ(server, registry.FindForPath(Parsed(L"\\\\srv\\other\\x.txt")));
    EXPECT_EQ(server, registry.FindForPath(Parsed(L"\\\\srv")));
    EXPECT_EQ(nullptr, registry.FindForPath(Parsed(L"\\\\elsewhere\\data")));

    // Remove reports true only when an entry existed, so a second removal of the same share
    // returns false.
    EXPECT_TRUE(registry.Remove(L"\\\\srv\\data"));
    EXPECT_FALSE(registry.Remove(L"\\\\srv\\data"));
    // With the share entry gone, the server entry covers the share again.
    EXPECT_EQ(server, registry.FindForPath(Parsed(L"\\\\srv\\data\\x.txt")));
    EXPECT_TRUE(registry.Remove(L"\\\\srv"));
    EXPECT_EQ(nullptr, registry.FindForPath(Parsed(L"\\\\srv\\data\\x.txt")));
}

TEST(CShareImpersonationRegistry, RegisteringALocalPathFails)
{
    win::CShareImpersonationRegistry registry(60);
    // Only UNC paths can be registered; a drive path throws runtime_exc_t.
    EXPECT_THROW(registry.Register(L"C:\\data", InertContext()), exc::runtime_exc_t);
}

TEST(CShareImpersonationRegistry, LookupLinesAreWrittenOncePerInterval)
{
    test::LogCapture capture;
    win::CShareImpersonationRegistry registry(60);
    registry.Register(L"\\\\srv\\share", InertContext());

    // Logging is keyed by share root, not by full path. The first lookup writes both lines, while
    // b.txt and c.txt in the same share write nothing. A different share under the same server
    // still logs.
    const auto first = registry.GetSessionForPath(L"\\\\srv\\share\\a.txt");
    const auto second = registry.GetSessionForPath(L"\\\\srv\\share\\b.txt");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // The inert context yields a real session that does not impersonate.
    EXPECT_FALSE(first->IsImpersonated());
    EXPECT_FALSE(registry.LookupForPath(L"\\\\srv\\share\\c.txt").logged);
    EXPECT_TRUE(registry.LookupForPath(L"\\\\srv\\missing\\c.txt").logged);
    EXPECT_THAT(capture.Lines(),
                ElementsAre("         | Found impersonation context for share [\\\\srv\\share]",
                            "         | File operations for path '\\\\srv\\share\\a.txt' will be performed under "
                            "impersonation context.",
                            "         | No impersonation context found for path [\\\\srv\\missing]"));
}

TEST(CShareImpersonationRegistry, LookupLineIsWrittenAgainAfterTheInterval)
{
    test::LogCapture capture;
    // An interval of 0 plus the 5 ms sleep lets the same root log twice. Each lookup writes one
    // "No impersonation context found" line, because nothing is registered.
    win::CShareImpersonationRegistry registry(0);
    EXPECT_TRUE(registry.LookupForPath(L"\\\\srv\\share").logged);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(registry.LookupForPath(L"\\\\srv\\share").logged);
    EXPECT_EQ(2u, capture.Lines().size());
}

TEST(CShareImpersonationRegistry, LocalPathsGetNoContext)
{
    test::LogCapture capture;
    win::CShareImpersonationRegistry registry(60);
    registry.Register(L"\\\\srv\\share", InertContext());
    // For a local path, the wide variant returns no session at all. The UTF-8 variant instead
    // returns a session with no context. Neither writes a log line.
    EXPECT_EQ(nullptr, registry.GetSessionForPath(L"C:\\data\\x"));
    const auto session = registry.GetSessionForPathUtf8("C:\\data\\x");
    ASSERT_NE(nullptr, session);
    EXPECT_EQ(nullptr, session->Context());
    EXPECT_FALSE(session->IsImpersonated());
    EXPECT_FALSE(registry.LookupForPath(L"C:\\data\\x").context);
    EXPECT_THAT(capture.Lines(), IsEmpty());
}

TEST(CShareImpersonationRegistry, Utf8PathFindsTheShareAfterTheAnsiAttempt)
{
    test::LogCapture capture;
    win::CShareImpersonationRegistry registry(60);
    const auto context = InertContext();
    // The share name holds a non-ASCII character. The UTF-8 byte spelling below must resolve to
    // this wide-keyed entry.
    registry.Register(L"\\\\srv\\d\u00e4ta", context);

    const auto session = registry.GetSessionForPathUtf8("\\\\srv\\d\xC3\xA4ta\\x.txt");
    ASSERT_NE(nullptr, session);
    EXPECT_EQ(context, session->Context());
    EXPECT_EQ(context, registry.LookupForNarrowPath("\\\\srv\\d\xC3\xA4ta").context);

    // An unregistered share through the UTF-8 entry point gives a session with a null context, not
    // a null session.
    const auto unknown = registry.GetSessionForPathUtf8("\\\\srv\\other\\x.txt");
    ASSERT_NE(nullptr, unknown);
    EXPECT_EQ(nullptr, unknown->Context());
}

TEST(CImpersonationContextRegistry, UnknownIdNamesTheId)
{
    win::CImpersonationContextRegistry registry;
    const GUID id = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    const auto record = boost::make_shared<win::CSecurityContextRecord>();
    registry.Register(id, record);
    EXPECT_EQ(record, registry.GetContext(id));
    EXPECT_TRUE(registry.Remove(id));
    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { registry.GetContext(id); });
    // The missing id is written in braced, lowercase, dashed GUID form.
    EXPECT_THAT(test::PartTexts(e), ElementsAre("Context '{12345678-9abc-def0-0123-456789abcdef}' not found."));
}

TEST(CImpersonationNestingCounter, CountsDepthPerThread)
{
    win::CImpersonationNestingCounter counter;
    // Leave returns true when the calling thread ends up at the outermost level, including an
    // unbalanced Leave at depth 0. Going from 2 to 1 returns false.
    EXPECT_TRUE(counter.Leave());
    counter.Enter();
    counter.Enter();
    // Depth is per thread: the second thread starts at 0, and its own Enter/Leave leaves the main
    // thread's depth of 2 untouched.
    std::thread([&counter] {
        EXPECT_EQ(0, counter.Depth());
        counter.Enter();
        EXPECT_TRUE(counter.Leave());
    }).join();
    EXPECT_EQ(2, counter.Depth());
    EXPECT_FALSE(counter.Leave());
    EXPECT_TRUE(counter.Leave());
    EXPECT_EQ(0, counter.Depth());
}

}  // namespace
