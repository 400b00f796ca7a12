#pragma once
// The two clocks of the workload counters: UTC time of one-second resolution
// for activity and sweeps, and microseconds from the performance counter for
// busy and idle times. Tests put a clock of their own in place.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace workload {

class workload_clock_t {
public:
    virtual ~workload_clock_t() = default;
    virtual boost::posix_time::ptime UtcNow() = 0;
    virtual std::int64_t Microseconds() = 0;
};

// The clock in use: the system's, unless a scoped replacement lives.
workload_clock_t& WorkloadClock();

// Puts `clock` in place until destroyed, then restores the previous one.
// Replacements nest; the caller keeps `clock` alive.
class scoped_workload_clock_t {
public:
    explicit scoped_workload_clock_t(workload_clock_t& clock);
    ~scoped_workload_clock_t();
    scoped_workload_clock_t(const scoped_workload_clock_t&) = delete;
    scoped_workload_clock_t& operator=(const scoped_workload_clock_t&) = delete;

private:
    workload_clock_t* previous_;
};

}  // namespace workload
