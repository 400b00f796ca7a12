#include "bench/harness.h"

#include <algorithm>
#include <atomic>

namespace bench {
namespace {

std::atomic<std::uint64_t> consumed{0};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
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
        count = static_cast<std::uint64_t>(static_cast<double>(count) * std::clamp(factor, 2.0, 100.0));
    }
}

bool Enough(const std::vector<double>& rates, double elapsed, const settings_t& settings)
{
    if (rates.size() >= settings.maxRepetitions)
        return true;
    return rates.size() >= settings.minRepetitions && elapsed >= settings.minSideSeconds;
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

row_t RateRow(const std::string& id, const std::string& title, const std::string& unit, double ours,
              double reference)
{
    row_t row;
    row.id = id;
    row.title = title;
    row.unit = unit;
    row.ours = ours;
    row.reference = reference;
    if (ours > 0)
        row.ratio = reference / ours;
    return row;
}

double MeasureRate(const workload_t& workload, const settings_t& settings)
{
    return MeasureTimedRate(
        [&workload](std::uint64_t count) {
            const stopwatch_t watch;
            workload(count);
            return watch.Seconds();
        },
        settings);
}

double MeasureTimedRate(const timed_workload_t& workload, const settings_t& settings)
{
    const std::uint64_t count = Calibrate(workload, settings);
    std::vector<double> rates;
    double elapsed = 0;
    while (!Enough(rates, elapsed, settings)) {
        const double seconds = workload(count);
        elapsed += seconds;
        rates.push_back(static_cast<double>(count) / seconds);
    }
    return Median(rates);
}

double MeasureFixedRuns(double operations, const timed_run_t& run, const settings_t& settings)
{
    std::vector<double> rates;
    double elapsed = 0;
    while (!Enough(rates, elapsed, settings)) {
        const double seconds = run();
        elapsed += seconds;
        rates.push_back(operations / seconds);
    }
    return Median(rates);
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
