#include "framework/system/workload_clock.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <windows.h>

#include <atomic>

namespace workload {
namespace {

class system_clock_t : public workload_clock_t {
public:
    boost::posix_time::ptime UtcNow() override { return boost::posix_time::second_clock::universal_time(); }

    std::int64_t Microseconds() override
    {
        LARGE_INTEGER counter;
        if (!::QueryPerformanceCounter(&counter))
            return 0;
        return static_cast<std::int64_t>(counter.QuadPart / TicksPerMicrosecond());
    }

private:
    static double TicksPerMicrosecond()
    {
        static const double divisor = [] {
            LARGE_INTEGER frequency;
            ::QueryPerformanceFrequency(&frequency);
            return static_cast<double>(frequency.QuadPart) / 1000000.0;
        }();
        return divisor;
    }
};

std::atomic<workload_clock_t*> g_replacement{nullptr};

}  // namespace

workload_clock_t& WorkloadClock()
{
    if (workload_clock_t* replacement = g_replacement.load())
        return *replacement;
    static system_clock_t systemClock;
    return systemClock;
}

scoped_workload_clock_t::scoped_workload_clock_t(workload_clock_t& clock) : previous_(g_replacement.exchange(&clock)) {}

scoped_workload_clock_t::~scoped_workload_clock_t()
{
    g_replacement.store(previous_);
}

}  // namespace workload
