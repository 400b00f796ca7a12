#include "framework/system/thread_context.h"

#include "framework/exc/exc_base.h"

#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using synch::CThreadContext;

boost::shared_ptr<CThreadContext> CurrentOnOtherThread()
{
    boost::shared_ptr<CThreadContext> context;
    std::thread([&] { context = CThreadContext::Current(); }).join();
    return context;
}

TEST(CThreadContext, SameThreadGetsTheSameContext)
{
    const auto first = CThreadContext::Current();
    const auto second = CThreadContext::Current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
}

TEST(CThreadContext, EachThreadGetsItsOwnContext)
{
    const auto mine = CThreadContext::Current();
    const auto first = CurrentOnOtherThread();
    const auto second = CurrentOnOtherThread();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(mine, first);
    EXPECT_NE(mine, second);
    EXPECT_NE(first, second);
}

TEST(CThreadContext, NewContextIsEmpty)
{
    const auto context = CurrentOnOtherThread();
    EXPECT_FALSE(context->GetTag());
    EXPECT_FALSE(context->GetParent());
    EXPECT_TRUE(context->Frames().empty());
}

TEST(CThreadContext, EndingThreadReleasesOnlyItsOwnReference)
{
    boost::weak_ptr<CThreadContext> dropped;
    boost::shared_ptr<CThreadContext> kept;
    std::thread([&] { dropped = CThreadContext::Current(); }).join();
    std::thread([&] { kept = CThreadContext::Current(); }).join();
    EXPECT_TRUE(dropped.expired());
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->GetTag());
}

// A chain of contexts, child first; each given tag is set on its context.
boost::shared_ptr<CThreadContext> Chain(const std::vector<boost::optional<std::int32_t>>& tags)
{
    boost::shared_ptr<CThreadContext> child;
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag) {
        auto context = boost::make_shared<CThreadContext>();
        context->SetTag(*tag);
        context->SetParent(child);
        child = context;
    }
    return child;
}

TEST(CThreadContext, TagComesFromTheNearestContextThatHasOne)
{
    const boost::optional<std::int32_t> none;
    struct tag_case_t {
        const char* name;
        std::vector<boost::optional<std::int32_t>> chain;
        boost::optional<std::int32_t> expected;
    };
    const tag_case_t cases[] = {
        {"no tag, no parent", {none}, none},
        {"own tag", {3}, 3},
        {"own tag 0", {0}, 0},
        {"parent's tag", {none, 5}, 5},
        {"grandparent's tag", {none, none, 7}, 7},
        {"own tag before the parent's", {1, 7}, 1},
        {"parent's before the grandparent's", {none, -2, 7}, -2},
        {"no tag anywhere", {none, none, none}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Chain(c.chain)->GetTag());
    }
}

TEST(CThreadContext, ClearedTagFallsBackToTheParent)
{
    const auto context = Chain({4, 9});
    context->SetTag(boost::none);
    EXPECT_EQ(boost::optional<std::int32_t>(9), context->GetTag());
}

TEST(CThreadContext, TagIsFollowedIntoAnotherThreadsContext)
{
    const auto parent = CThreadContext::Current();
    parent->SetTag(11);
    boost::optional<std::int32_t> seen;
    std::thread([&] {
        const auto context = CThreadContext::Current();
        context->SetParent(parent);
        seen = context->GetTag();
    }).join();
    parent->SetTag(boost::none);
    EXPECT_EQ(boost::optional<std::int32_t>(11), seen);
}

TEST(CThreadContext, ParentLinkThatWouldCloseALoopIsRefused)
{
    const auto child = Chain({boost::none, boost::none, 7});
    const auto parent = child->GetParent();
    const auto grandparent = parent->GetParent();
    EXPECT_THROW(child->SetParent(child), exc::runtime_exc_t);
    EXPECT_THROW(grandparent->SetParent(child), exc::runtime_exc_t);
    EXPECT_FALSE(grandparent->GetParent());
    EXPECT_EQ(boost::optional<std::int32_t>(7), child->GetTag());
}

TEST(CThreadContext, ParentMayBeReplacedAndRemoved)
{
    const auto child = Chain({boost::none, 7});
    child->SetParent(Chain({8}));
    EXPECT_EQ(boost::optional<std::int32_t>(8), child->GetTag());
    child->SetParent(nullptr);
    EXPECT_FALSE(child->GetTag());
}

// Frames are compared by identity only; these stand for counters without
// needing the workload types.
std::vector<CThreadContext::counter_ptr_t> Counters(std::size_t count)
{
    static char cells[8];
    const auto owner = boost::make_shared<int>(0);
    std::vector<CThreadContext::counter_ptr_t> counters;
    for (std::size_t i = 0; i < count; ++i)
        counters.emplace_back(owner, reinterpret_cast<workload::CTimeRatioCounter*>(&cells[i]));
    return counters;
}

TEST(CThreadContext, FramesStackAtTheFront)
{
    CThreadContext context;
    const auto c = Counters(3);
    EXPECT_FALSE(context.FrontFrame());
    for (const auto& counter : c)
        context.AddFrame(counter);
    EXPECT_EQ(c[2], context.FrontFrame());
    EXPECT_EQ((CThreadContext::frames_t{c[2], c[1], c[0]}), context.Frames());
}

TEST(CThreadContext, RemovingFramesTellsWhetherTheFrontWasRemoved)
{
    const auto c = Counters(3);
    struct removal_case_t {
        const char* name;
        CThreadContext::frames_t before;
        CThreadContext::counter_ptr_t removed;
        bool wasFront;
        CThreadContext::frames_t after;
    };
    const removal_case_t cases[] = {
        {"the front", {c[2], c[1], c[0]}, c[2], true, {c[1], c[0]}},
        {"a deeper frame", {c[2], c[1], c[0]}, c[0], false, {c[2], c[1]}},
        {"a middle frame", {c[2], c[1], c[0]}, c[1], false, {c[2], c[0]}},
        {"the frame nearest the front of two", {c[1], c[0], c[1]}, c[1], true, {c[0], c[1]}},
        {"one not open", {c[1], c[0]}, c[2], false, {c[1], c[0]}},
        {"from an empty stack", {}, c[0], false, {}},
        {"the last frame", {c[0]}, c[0], true, {}},
    };
    for (const auto& rc : cases) {
        SCOPED_TRACE(rc.name);
        CThreadContext context;
        for (auto frame = rc.before.rbegin(); frame != rc.before.rend(); ++frame)
            context.AddFrame(*frame);
        ASSERT_EQ(rc.before, context.Frames());
        EXPECT_EQ(rc.wasFront, context.RemoveFrame(rc.removed));
        EXPECT_EQ(rc.after, context.Frames());
    }
}

}  // namespace
