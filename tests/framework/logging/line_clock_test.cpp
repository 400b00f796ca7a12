/*
 * Checks the choice of clock used for log-line timestamps. Of two system-time readers, the cheaper
 * one is picked whichever order they are passed in. The clock chosen for log lines is the same on
 * every call and agrees with the system time read around it.
 */
#include "framework/logging/line_clock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

namespace {

std::uint64_t Ticks(const FILETIME& time)
{
    // Joins the high and low halves into one count of 100-nanosecond intervals, so readings can be
    // compared as plain numbers.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

VOID WINAPI CheapClock(LPFILETIME time)
{
    ::GetSystemTimeAsFileTime(time);
}

// The same time at many times the cost.
VOID WINAPI DearClock(LPFILETIME time)
{
    for (int i = 0; i < 50; ++i)
        ::GetSystemTimeAsFileTime(time);
}

TEST(LineClockTest, TheCheaperOfTwoClocksIsChosenWhicheverComesFirst)
{
    // Both clocks return the same time, so only the cost of a call can tell them apart.
    EXPECT_EQ(&CheapClock, logging::CheaperClock(&CheapClock, &DearClock));
    EXPECT_EQ(&CheapClock, logging::CheaperClock(&DearClock, &CheapClock));
}

TEST(LineClockTest, TheChosenClockReadsTheSystemTime)
{
    const logging::system_clock_t clock = logging::LineClock();
    ASSERT_NE(nullptr, clock);
    EXPECT_EQ(clock, logging::LineClock());
    FILETIME before;
    FILETIME read;
    FILETIME after;
    ::GetSystemTimeAsFileTime(&before);
    clock(&read);
    ::GetSystemTimeAsFileTime(&after);
    // The plain clock may lag the precise one by up to one timer interval.
    const std::uint64_t slack = 20 * 10000;
    // The slack of 20 × 10000 ticks of 100 ns is 20 ms. It is allowed on both sides because the
    // chosen clock may lag either precise reading.
    EXPECT_LE(Ticks(before), Ticks(read) + slack);
    EXPECT_LE(Ticks(read), Ticks(after) + slack);
}

}  // namespace
