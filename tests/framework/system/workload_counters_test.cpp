#include "framework/system/workload_counters.h"

#include "framework/system/thread_context.h"
#include "framework/system/workload_clock.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <thread>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using workload::CTimeRatioCounter;
using workload::CTimeRatioCounterGroup;

const ptime kStart(boost::gregorian::date(2024, 3, 1), boost::posix_time::hours(12));

class manual_clock_t : public workload::workload_clock_t {
public:
    ptime UtcNow() override { return utc; }
    std::int64_t Microseconds() override { return us; }

    ptime utc = kStart;
    std::int64_t us = 0;
};

// Work on a thread of its own: a fresh thread context, a fresh thread id.
std::uint32_t OnNewThread(const std::function<void()>& work)
{
    std::uint32_t id = 0;
    std::thread([&] {
        id = ::GetCurrentThreadId();
        work();
    }).join();
    return id;
}

class WorkloadCounters : public ::testing::Test {
protected:
    manual_clock_t clock_;
    workload::scoped_workload_clock_t useClock_{clock_};
};

TEST_F(WorkloadCounters, InnerOperationPausesTheOuterOneUntilItEnds)
{
    CTimeRatioCounterGroup reads;
    CTimeRatioCounterGroup writes;
    OnNewThread([&] {
        const std::uint32_t self = ::GetCurrentThreadId();
        reads.Begin();
        const auto read = reads.GetCounters().at(self);
        EXPECT_EQ(CTimeRatioCounter::kRunning, read->State());

        clock_.us = 30;
        writes.Begin();
        const auto write = writes.GetCounters().at(self);
        EXPECT_EQ(CTimeRatioCounter::kStopped, read->State());
        EXPECT_EQ(30, read->StopTime());
        EXPECT_EQ(CTimeRatioCounter::kRunning, write->State());
        EXPECT_EQ(0.0f, read->Ratio());

        clock_.us = 100;
        writes.End(512);
        EXPECT_EQ(CTimeRatioCounter::kRunning, read->State());
        EXPECT_EQ(30, read->BusyTime());
        EXPECT_EQ(100, read->TotalTime());
        EXPECT_FLOAT_EQ(30.0f, read->Ratio());
        EXPECT_EQ(CTimeRatioCounter::kStopped, write->State());
        EXPECT_EQ(512u, write->Amount());

        clock_.us = 150;
        reads.End(4096);
        EXPECT_EQ(CTimeRatioCounter::kStopped, read->State());
        EXPECT_FLOAT_EQ(30.0f, read->Ratio());
        EXPECT_EQ(4096u, read->Amount());
        EXPECT_TRUE(synch::CThreadContext::Current()->Frames().empty());

        // The next read brings the sums up to date: 50 busy and 50 idle more.
        clock_.us = 200;
        reads.Begin();
        EXPECT_EQ(80, read->BusyTime());
        EXPECT_EQ(200, read->TotalTime());
        EXPECT_FLOAT_EQ(40.0f, read->Ratio());
        EXPECT_EQ(4096u, read->TotalAmount());
        reads.End(-5);
        EXPECT_EQ(4096u, read->Amount());
    });
}

TEST_F(WorkloadCounters, EndingAnOuterOperationFirstLeavesTheInnerOneRunning)
{
    CTimeRatioCounterGroup reads;
    CTimeRatioCounterGroup writes;
    OnNewThread([&] {
        const std::uint32_t self = ::GetCurrentThreadId();
        reads.Begin();
        clock_.us = 10;
        writes.Begin();
        clock_.us = 20;
        reads.End(1);
        const auto read = reads.GetCounters().at(self);
        const auto write = writes.GetCounters().at(self);
        EXPECT_EQ(CTimeRatioCounter::kStopped, read->State());
        EXPECT_EQ(10, read->StopTime()) << "a paused counter keeps its stop time";
        EXPECT_EQ(CTimeRatioCounter::kRunning, write->State());
        EXPECT_EQ(synch::CThreadContext::frames_t{write}, synch::CThreadContext::Current()->Frames());
        writes.End(1);
        EXPECT_TRUE(synch::CThreadContext::Current()->Frames().empty());
    });
}

TEST_F(WorkloadCounters, CounterCopiesTheThreadsTag)
{
    CTimeRatioCounterGroup group;
    OnNewThread([&] {
        synch::CThreadContext::Current()->SetTag(5);
        group.Begin();
        group.End(1);
        EXPECT_EQ(boost::optional<std::int32_t>(5), group.GetCounters().at(::GetCurrentThreadId())->Tag());
    });
}

TEST_F(WorkloadCounters, EndWithoutBeginOnlyStopsTheCounter)
{
    CTimeRatioCounterGroup group;
    OnNewThread([&] {
        clock_.us = 70;
        group.End(9);
        const auto counter = group.GetCounters().at(::GetCurrentThreadId());
        EXPECT_EQ(CTimeRatioCounter::kStopped, counter->State());
        EXPECT_EQ(70, counter->StopTime());
        EXPECT_EQ(9u, counter->Amount());
        EXPECT_TRUE(synch::CThreadContext::Current()->Frames().empty());
    });
}

TEST_F(WorkloadCounters, CounterIdle121SecondsIsSweptAnd120Stays)
{
    CTimeRatioCounterGroup group;
    const auto touch = [&] {
        group.Begin();
        group.End(1);
    };
    const std::uint32_t old = OnNewThread(touch);
    clock_.utc = kStart + seconds(1);
    const std::uint32_t recent = OnNewThread(touch);
    ASSERT_EQ(2u, group.GetCounters().size());

    clock_.utc = kStart + seconds(121);
    const std::uint32_t sweeper = OnNewThread(touch);

    const auto counters = group.GetCounters();
    EXPECT_EQ(0u, counters.count(old));
    EXPECT_EQ(1u, counters.count(recent));
    EXPECT_EQ(1u, counters.count(sweeper));
}

TEST_F(WorkloadCounters, SweepsAreAtLeast120SecondsApart)
{
    CTimeRatioCounterGroup group;
    clock_.utc = kStart + seconds(10);
    const std::uint32_t old = OnNewThread([&] {
        group.Begin();
        group.End(1);
    });
    group.Sweep(kStart + seconds(120));
    ASSERT_EQ(1u, group.GetCounters().count(old)) << "idle only 110 s";
    group.Sweep(kStart + seconds(239));
    EXPECT_EQ(1u, group.GetCounters().count(old)) << "swept only 119 s after the last sweep";
    group.Sweep(kStart + seconds(240));
    EXPECT_EQ(0u, group.GetCounters().count(old));
}

TEST_F(WorkloadCounters, ClockGoingBackRestartsTheIntervalAndFutureActivityIsSwept)
{
    CTimeRatioCounterGroup group;
    clock_.utc = kStart + seconds(115);
    const std::uint32_t ahead = OnNewThread([&] {
        group.Begin();
        group.End(1);
    });
    group.Sweep(kStart - seconds(10));
    ASSERT_EQ(1u, group.GetCounters().count(ahead));
    // 120 s after the backward step: a sweep, and the counter's activity lies
    // in the future.
    group.Sweep(kStart + seconds(110));
    EXPECT_EQ(0u, group.GetCounters().count(ahead));
}

TEST(WorkloadCountersInstance, HasSevenGroupsWithReadsAndWritesApart)
{
    auto& counters = workload::CWorkloadCounters::Instance();
    EXPECT_EQ(&counters.Group(3), &counters.Reads());
    EXPECT_EQ(&counters.Group(4), &counters.Writes());
    EXPECT_NO_THROW(counters.Group(6));
    EXPECT_THROW(counters.Group(7), std::out_of_range);

    OnNewThread([&] {
        counters.Reads().Begin();
        counters.Reads().End(100);
        const auto counter = counters.Reads().GetCounters().at(::GetCurrentThreadId());
        EXPECT_EQ(CTimeRatioCounter::kStopped, counter->State());
        EXPECT_GE(counter->StopTime(), counter->StartTime());
        EXPECT_EQ(0u, counters.Writes().GetCounters().count(::GetCurrentThreadId()));
    });
}

}  // namespace
