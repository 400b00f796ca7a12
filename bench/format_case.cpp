// The formatter with a number and a short string, as the service formats its
// adapter lines, against {fmt} formatting the same text.

#include "bench/cases.h"
#include "framework/format/format.h"

#include <fmt/format.h>

#include <string>

namespace bench {
namespace {

constexpr char kOurPattern[] = "Adapter found with pciSlotNumber == %1 and name %2";
constexpr char kFmtPattern[] = "Adapter found with pciSlotNumber == {} and name {}";

// Slot numbers of one to three digits, as adapters have them.
int SlotOf(std::uint64_t i)
{
    return static_cast<int>(i % 200);
}

}  // namespace

std::vector<row_t> FormatterCase(const settings_t& settings)
{
    const std::string name = "Ethernet0";
    for (const int slot : {0, 7, 199})
        Check(strings::Format(kOurPattern, slot, name) == fmt::format(kFmtPattern, slot, name),
              "strings::Format and fmt::format give different texts");

    const auto ours = Timed([&](std::uint64_t count) {
        std::uint64_t bytes = 0;
        for (std::uint64_t i = 0; i < count; ++i)
            bytes += strings::Format(kOurPattern, SlotOf(i), name).size();
        Consume(bytes);
    });
    const auto reference = Timed([&](std::uint64_t count) {
        std::uint64_t bytes = 0;
        for (std::uint64_t i = 0; i < count; ++i)
            bytes += fmt::format(kFmtPattern, SlotOf(i), name).size();
        Consume(bytes);
    });
    const std::vector<double> rates = MeasureInTurns({ours, reference}, settings);
    return {
        RateRow("format", "strings::Format, a number and a short string / fmt::format", "calls/s", rates[0], rates[1])};
}

}  // namespace bench
