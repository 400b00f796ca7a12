/*
 * Tests the pause helpers used while the service waits. PauseMilliseconds clamps a millisecond
 * count below the value meaning no time-out. PauseUnlessStopped waits that long unless its stop
 * event is set, and returns whether a stop was requested.
 */
#include "toolssvc/service_stopping.h"

#include "framework/win/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>

namespace {

using toolssvc::PauseMilliseconds;
using toolssvc::PauseUnlessStopped;

TEST(PauseMilliseconds, APauseNeverReachesTheValueMeaningNoTimeOut)
{
    // Any count from 0xFFFFFFFF up is clamped to 0xFFFFFFFE, so even the longest pause stays
    // finite and no wider value wraps into a short one.
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {0, 0},
        {3000, 3000},
        {0xFFFFFFFEull, 0xFFFFFFFEu},
        {0xFFFFFFFFull, 0xFFFFFFFEu},
        // The longest install delay, 4294967295 s.
        {4294967295ull * 1000, 0xFFFFFFFEu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, PauseMilliseconds(c.first)) << c.first;
}

TEST(PauseUnlessStopped, EndsAtOnceOnASetEventAndWaitsOutAnUnsetOne)
{
    const win::win_handle_t stop = win::CreateUnnamedEvent(true);
    EXPECT_FALSE(toolssvc::IsStopRequested(stop));
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(PauseUnlessStopped(stop, 300));
    // The lower bound of 290 ms leaves a small margin under the 300 ms asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(290));

    win::SignalEvent(stop);
    EXPECT_TRUE(toolssvc::IsStopRequested(stop));
    started = std::chrono::steady_clock::now();
    // Once the event is set, even the longest pause returns at once and reports the stop.
    EXPECT_TRUE(PauseUnlessStopped(stop, 0xFFFFFFFFull));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// An empty handle never counts as a stop request, so the call simply sleeps for the whole time.
TEST(PauseUnlessStopped, WithoutAnEventItIsAPlainPause)
{
    const win::win_handle_t none;
    EXPECT_FALSE(toolssvc::IsStopRequested(none));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(PauseUnlessStopped(none, 300));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(290));
}

}  // namespace
