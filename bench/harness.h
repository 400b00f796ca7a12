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
row_t RateRow(const std::string& id, const std::string& title, const std::string& unit, double ours, double reference);

// Runs `count` operations and returns the seconds they took, leaving out its
// own preparation (starting threads, creating files).
using timed_workload_t = std::function<double(std::uint64_t count)>;
// Runs `count` operations; the harness times the whole call.
using workload_t = std::function<void(std::uint64_t count)>;
timed_workload_t Timed(workload_t workload);

// Operations per second of each workload, measured in turns (one repetition
// of each per round) so that a change in the machine's load meets all of them
// alike. Each workload's count first grows until one run lasts
// minRepetitionSeconds (those runs warm caches up and are not counted); the
// rounds go on until every workload has minRepetitions and minSideSeconds.
// Each figure is the median of its repetitions.
std::vector<double> MeasureInTurns(const std::vector<timed_workload_t>& workloads, const settings_t& settings);

// The same for workloads of a fixed size: `operations` operations per run,
// whatever count they are given (a file of 1 M lines, a 15 MiB rotation).
std::vector<double> MeasureFixedInTurns(double operations, const std::vector<timed_workload_t>& runs,
                                        const settings_t& settings);

class stopwatch_t {
public:
    stopwatch_t() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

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
