/*
 * Times workloads for the benchmark. MeasureInTurns first calibrates each workload's count. Both
 * it and MeasureFixedInTurns then pass the sides to RunInTurns, which runs one repetition of every
 * workload per round and returns each side's median rate. Rounds continue until every side has
 * enough repetitions or time, so a side that is already done keeps running while the others catch
 * up. Consume adds to a shared atomic total so that timed results stay used.
 */
#include "bench/harness.h"

#include <algorithm>
#include <atomic>

namespace bench {
namespace {

// The total is only written and never read here, so relaxed order is enough to keep the work
// alive.
std::atomic<std::uint64_t> consumed{0};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the two middle rates: {1, 3, 5, 7} gives 4.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The smallest count whose run lasts at least minRepetitionSeconds.
std::uint64_t Calibrate(const timed_workload_t& workload, const settings_t& settings)
{
    std::uint64_t count = 1;
    for (;;) {
        const double seconds = workload(count);
        if (seconds >= settings.minRepetitionSeconds)
            return count;
        // Aim a little past the target; grow at most 100-fold per step, since
        // the first short runs say little about the real rate.
        const double factor = seconds > 0 ? 1.2 * settings.minRepetitionSeconds / seconds : 100.0;
        // With a 0.1 s target, a 0.001 s run gives a factor of 120, clamped to 100; a 0.08 s run
        // gives 1.5, raised to 2.
        count = static_cast<std::uint64_t>(static_cast<double>(count) * std::clamp(factor, 2.0, 100.0));
    }
}

struct side_t {
    std::uint64_t count;
    std::vector<double> rates;
    double elapsed = 0;
};

bool Enough(const side_t& side, const settings_t& settings)
{
    // maxRepetitions ends a side even when its elapsed time stays short.
    if (side.rates.size() >= settings.maxRepetitions)
        return true;
    return side.rates.size() >= settings.minRepetitions && side.elapsed >= settings.minSideSeconds;
}

// `operations` of 0: a run does `count` operations.
std::vector<double> RunInTurns(const std::vector<timed_workload_t>& workloads, std::vector<side_t> sides,
                               double operations, const settings_t& settings)
{
    auto allDone = [&] {
        return std::all_of(sides.begin(), sides.end(), [&](const side_t& side) { return Enough(side, settings); });
    };
    while (!allDone()) {
        for (std::size_t i = 0; i < workloads.size(); ++i) {
            const double seconds = workloads[i](sides[i].count);
            sides[i].elapsed += seconds;
            // A fixed run of 100000 operations in 0.5 s yields 200000 per second, whatever its
            // count.
            sides[i].rates.push_back((operations > 0 ? operations : static_cast<double>(sides[i].count)) / seconds);
        }
    }
    std::vector<double> medians;
    medians.reserve(sides.size());
    for (const side_t& side : sides)
        medians.push_back(Median(side.rates));
    return medians;
}

}  // namespace

settings_t QuickSettings()
{
    settings_t quick;
    quick.minRepetitionSeconds = 0.02;
    quick.minSideSeconds = 0.1;
    quick.minRepetitions = 3;
    return quick;
}

row_t RateRow(const std::string& id, const std::string& title, const std::string& unit, double ours, double reference)
{
    row_t row;
    row.id = id;
    row.title = title;
    row.unit = unit;
    row.ours = ours;
    row.reference = reference;
    // Rates invert into times, so reference over ours is our time over theirs; a zero rate of ours
    // leaves the ratio empty.
    if (ours > 0)
        row.ratio = reference / ours;
    return row;
}

timed_workload_t Timed(workload_t workload)
{
    return [workload = std::move(workload)](std::uint64_t count) {
        const stopwatch_t watch;
        workload(count);
        return watch.Seconds();
    };
}

std::vector<double> MeasureInTurns(const std::vector<timed_workload_t>& workloads, const settings_t& settings)
{
    std::vector<side_t> sides;
    sides.reserve(workloads.size());
    for (const timed_workload_t& workload : workloads)
        sides.push_back({Calibrate(workload, settings), {}, 0});
    return RunInTurns(workloads, sides, 0, settings);
}

std::vector<double> MeasureFixedInTurns(double operations, const std::vector<timed_workload_t>& runs,
                                        const settings_t& settings)
{
    // Fixed workloads ignore their count, so every side starts at 1 and skips calibration.
    return RunInTurns(runs, std::vector<side_t>(runs.size(), side_t{1, {}, 0}), operations, settings);
}

void Check(bool condition, const std::string& what)
{
    if (!condition)
        throw check_failed_t(what);
}

void Consume(std::uint64_t value)
{
    consumed.fetch_add(value, std::memory_order_relaxed);
}

}  // namespace bench
