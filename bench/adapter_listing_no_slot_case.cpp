// The network model's listing of adapters whose device instances have no
// "UINumber" (no PCI slot number), at 64 and 256 adapters, against plain
// registry reads of the same keys and values. The model searches the sibling
// instances of such an adapter for a slot number; the growth exponent between
// the two sizes shows whether that search keeps the listing in step with the
// adapters (1: linear, 2: square).

#include "bench/cases.h"
#include "bench/raw_adapter_listing.h"
#include "framework/strings/uuid_text.h"
#include "registry/network_configuration.h"
#include "registry/registry_key_wrapper.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <cwchar>
#include <map>
#include <string>
#include <tuple>

namespace bench {
namespace {

using test::NetworkRegistryFixture;

const unsigned kSmall = 64;
const unsigned kLarge = 256;

std::wstring NoSlotAdapterGuid(unsigned i)
{
    wchar_t text[40];
    std::swprintf(text, sizeof text / sizeof text[0], L"{%08x-6c8e-4f30-9b2c-1d0e9f8a7b6c}", 0x4e2b0000u + i);
    return text;
}

std::wstring NoSlotClassIndex(unsigned i)
{
    wchar_t text[8];
    std::swprintf(text, sizeof text / sizeof text[0], L"%04u", i + 1);
    return text;
}

// PRO/1000 adapters of one device id whose instances carry no "UINumber", as
// a hypervisor that numbers no slots presents them.
std::vector<test::NetworkAdapterSpec> AdaptersWithoutSlots(unsigned count)
{
    std::vector<test::NetworkAdapterSpec> adapters;
    for (unsigned i = 0; i < count; ++i)
        adapters.push_back(
            test::PciAdapter(NoSlotAdapterGuid(i), L"Ethernet" + std::to_wstring(i), NoSlotClassIndex(i), i));
    return adapters;
}

// What both listings must agree on, by lower-case GUID text.
using no_slot_summary_t =
    std::map<std::wstring, std::tuple<std::wstring, std::wstring, std::int32_t, std::int32_t, bool>>;

no_slot_summary_t NoSlotSummary(const registry::network_adapters_t& adapters)
{
    no_slot_summary_t summary;
    for (const auto& adapter : adapters) {
        summary[strings::UuidToWString(adapter->GetGuid())] = {adapter->GetConnectionName(), adapter->GetPnpInstanceId(),
                                                              adapter->GetPciSlotNumber(),
                                                              adapter->GetInstanceIndex(), adapter->IsLinked()};
    }
    return summary;
}

no_slot_summary_t NoSlotSummary(const std::vector<raw_adapter_t>& adapters)
{
    no_slot_summary_t summary;
    for (const auto& adapter : adapters)
        summary[adapter.guid] = {adapter.name, adapter.pnpInstanceId, adapter.pciSlotNumber, adapter.instanceIndex,
                                 adapter.linked};
    return summary;
}

struct no_slot_rates_t {
    double ours;
    double reference;
};

no_slot_rates_t MeasureListingWithoutSlots(unsigned count, const settings_t& settings)
{
    const NetworkRegistryFixture fixture(AdaptersWithoutSlots(count));
    const auto rootKey = fixture.OpenRoot();
    registry::CRegistryNetworkConfiguration configuration(registry::CRegistryKeyWrapper::Create(
        boost::make_shared<registry::RegistryKey>(fixture.OpenRoot(), NetworkRegistryFixture::kReadAccess), false));

    const no_slot_summary_t expected = NoSlotSummary(configuration.GetAdapters());
    Check(expected.size() == count, "the model lists " + std::to_string(expected.size()) + " of " +
                                        std::to_string(count) + " adapters");
    for (const auto& adapter : expected)
        Check(std::get<2>(adapter.second) == -1, "an adapter without UINumber has a slot number");
    Check(NoSlotSummary(RawAdapterListing(rootKey->Get())) == expected,
          "the raw reads and the model disagree on the adapters");

    const auto ours = Timed([&](std::uint64_t listings) {
        std::uint64_t found = 0;
        for (std::uint64_t i = 0; i < listings; ++i)
            found += configuration.GetAdapters().size();
        Consume(found);
    });
    const auto reference = Timed([&](std::uint64_t listings) {
        std::uint64_t found = 0;
        for (std::uint64_t i = 0; i < listings; ++i)
            found += RawAdapterListing(rootKey->Get()).size();
        Consume(found);
    });
    const std::vector<double> rates = MeasureInTurns({ours, reference}, settings);
    return {rates[0], rates[1]};
}

// The exponent e of time ~ adapters^e between the two sizes.
double GrowthExponent(double smallRate, double largeRate)
{
    return std::log(smallRate / largeRate) / std::log(double(kLarge) / double(kSmall));
}

}  // namespace

std::vector<row_t> AdapterListingNoSlotCase(const settings_t& settings)
{
    std::vector<row_t> rows;
    std::map<unsigned, no_slot_rates_t> rates;
    for (const unsigned count : {kSmall, kLarge}) {
        rates[count] = MeasureListingWithoutSlots(count, settings);
        rows.push_back(RateRow("adapter-listing-no-slot-" + std::to_string(count),
                               "adapter listing, " + std::to_string(count) +
                                   " adapters without slot number / raw registry reads",
                               "listings/s", rates[count].ours, rates[count].reference));
    }
    row_t growth;
    growth.id = "adapter-listing-no-slot-growth-256/64";
    growth.title = "listing growth exponent without slot numbers, 64 to 256 adapters / raw registry reads";
    growth.unit = "exponent";
    growth.ours = GrowthExponent(rates[kSmall].ours, rates[kLarge].ours);
    growth.reference = GrowthExponent(rates[kSmall].reference, rates[kLarge].reference);
    rows.push_back(growth);
    return rows;
}

}  // namespace bench
