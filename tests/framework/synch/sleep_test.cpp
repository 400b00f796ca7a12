#include "framework/synch/sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using clock_type = std::chrono::steady_clock;

long long ElapsedMs(clock_type::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
}

TEST(SleepFor, WaitsAtLeastTheGivenTime)
{
    const auto start = clock_type::now();
    synch::SleepFor(250);
    const long long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 5000);
}

TEST(SleepFor, ZeroReturnsAtOnce)
{
    const auto start = clock_type::now();
    synch::SleepFor(0);
    EXPECT_LT(ElapsedMs(start), 1000);
}

}  // namespace
