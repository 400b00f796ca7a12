#pragma once
// Timing for the benchmark program. Every figure is a median over several
// repetitions, taken on our side and on the reference's in the same run, so a
// ratio compares like with like on one machine at one moment.

#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

struct settings_t {
    // One repetition of a calibrated workload lasts at least this long.
    double minRepetitionSeconds = 0.1;
    // Repetitions go on until both of these are reached, or maxRepetitions.
    double minSideSeconds = 1.0;
    std::size_t minRepetitions = 5;
    std::size_t maxRepetitions = 30;
};

// The quick settings of --quick: figures for a smoke run, not for comparison.
settings_t QuickSettings();

// One line of the result table. `ratio` is our time per operation divided by
// the reference's (below 1: ours is faster); empty where the figures are not
// times, as in a cost ratio.
struct row_t {
    std::string id;
    std::string title;
    std::string unit;
    double ours = 0;
    double reference = 0;
    boost::optional<double> ratio;
};

// A row whose figures are rates (operations per second, MiB/s).
row_t RateRow(const std::string& id, const std::string& title, const std::string& unit, double ours,
              double reference);

// Runs `count` operations.
using workload_t = std::function<void(std::uint64_t count)>;
// Runs `count` operations and returns the seconds they took, leaving out its
// own preparation (starting threads, opening files).
using timed_workload_t = std::function<double(std::uint64_t count)>;

// Operations per second of a workload whose size the harness chooses: the
// count grows until one run lasts minRepetitionSeconds (those runs also warm
// caches up and are not counted), then the median rate of the repetitions.
double MeasureRate(const workload_t& workload, const settings_t& settings);
double MeasureTimedRate(const timed_workload_t& workload, const settings_t& settings);

// One run of a workload of fixed size that times itself, so that preparing
// the run (creating or removing files) stays outside the figure. Returns the
// seconds the timed part took.
using timed_run_t = std::function<double()>;

// Operations per second of a fixed-size workload of `operations` operations:
// the median over at least minRepetitions runs (and minSideSeconds).
double MeasureFixedRuns(double operations, const timed_run_t& run, const settings_t& settings);

class stopwatch_t {
public:
    stopwatch_t() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Both sides of a case must have done the same work; a case whose check fails
// reports no figures.
class check_failed_t : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void Check(bool condition, const std::string& what);

// Keeps a computed value alive so the compiler cannot drop the work behind it.
void Consume(std::uint64_t value);

}  // namespace bench
