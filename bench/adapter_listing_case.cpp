// The network model's listing of adapters, as the service polls it, against
// plain registry reads of the same keys and values: on a registry with 1, 8
// and 64 standard adapters (the cost of 64 over 1 shows whether the listing
// grows in step with the adapters), and on 64 and 256 adapters whose device
// instances have no "UINumber" (no PCI slot number), where the model searches
// the sibling instances for a slot number (the growth exponent between the
// two sizes: 1 linear, 2 square).

#include "bench/cases.h"
#include "bench/raw_adapter_listing.h"
#include "framework/strings/uuid_text.h"
#include "registry/network_configuration.h"
#include "registry/registry_key_wrapper.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <map>
#include <string>
#include <tuple>

namespace bench {
namespace {

using test::NetworkRegistryFixture;
using test::Numbered;

const unsigned kSizes[] = {1, 8, 64};
const unsigned kNoSlotSmall = 64;
const unsigned kNoSlotLarge = 256;

// PRO/1000 adapters of one device id in PCI slots 32 and up, with no
// InstanceIndex, as in a virtual machine with many network cards.
std::vector<test::NetworkAdapterSpec> StandardAdapters(unsigned count)
{
    std::vector<test::NetworkAdapterSpec> adapters;
    for (unsigned i = 0; i < count; ++i) {
        auto spec = test::PciAdapter(Numbered(L"{%08x-5b7d-4e2f-8a1b-0c9d8e7f6a5b}", 0x3f1a0000u + i),
                                     L"Ethernet" + std::to_wstring(i), Numbered(L"%04u", i + 1), i);
        spec.uiNumber = 32 + i;
        adapters.push_back(spec);
    }
    return adapters;
}

// The same adapters with instances that carry no "UINumber", as a hypervisor
// that numbers no slots presents them.
std::vector<test::NetworkAdapterSpec> AdaptersWithoutSlots(unsigned count)
{
    std::vector<test::NetworkAdapterSpec> adapters;
    for (unsigned i = 0; i < count; ++i)
        adapters.push_back(test::PciAdapter(Numbered(L"{%08x-6c8e-4f30-9b2c-1d0e9f8a7b6c}", 0x4e2b0000u + i),
                                            L"Ethernet" + std::to_wstring(i), Numbered(L"%04u", i + 1), i));
    return adapters;
}

// What both listings must agree on, by lower-case GUID text.
using summary_t = std::map<std::wstring, std::tuple<std::wstring, std::wstring, std::int32_t, std::int32_t, bool>>;

summary_t Summary(const registry::network_adapters_t& adapters)
{
    summary_t summary;
    for (const auto& adapter : adapters) {
        summary[strings::UuidToWString(adapter->GetGuid())] = {adapter->GetConnectionName(),
                                                               adapter->GetPnpInstanceId(), adapter->GetPciSlotNumber(),
                                                               adapter->GetInstanceIndex(), adapter->IsLinked()};
    }
    return summary;
}

summary_t Summary(const std::vector<raw_adapter_t>& adapters)
{
    summary_t summary;
    for (const auto& adapter : adapters)
        summary[adapter.guid] = {adapter.name, adapter.pnpInstanceId, adapter.pciSlotNumber, adapter.instanceIndex,
                                 adapter.linked};
    return summary;
}

struct listing_rates_t {
    double ours;
    double reference;
};

enum class slots_t { numbered, none };

listing_rates_t MeasureListing(const std::vector<test::NetworkAdapterSpec>& specs, slots_t slots,
                               const settings_t& settings)
{
    const NetworkRegistryFixture fixture(specs);
    // The root as the service holds it while it polls: opened once, read-only.
    const auto rootKey = fixture.OpenRoot();
    registry::CRegistryNetworkConfiguration configuration(registry::CRegistryKeyWrapper::Create(
        boost::make_shared<registry::RegistryKey>(fixture.OpenRoot(), NetworkRegistryFixture::kReadAccess), false));

    const summary_t expected = Summary(configuration.GetAdapters());
    Check(expected.size() == specs.size(),
          "the model lists " + std::to_string(expected.size()) + " of " + std::to_string(specs.size()) + " adapters");
    if (slots == slots_t::none) {
        for (const auto& adapter : expected)
            Check(std::get<2>(adapter.second) == -1, "an adapter without UINumber has a slot number");
    }
    Check(Summary(RawAdapterListing(rootKey->Get())) == expected,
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

std::string AdaptersText(unsigned count)
{
    return std::to_string(count) + (count == 1 ? " standard adapter" : " standard adapters");
}

// The exponent e of time ~ adapters^e between the two sizes.
double GrowthExponent(double smallRate, double largeRate)
{
    return std::log(smallRate / largeRate) / std::log(double(kNoSlotLarge) / double(kNoSlotSmall));
}

}  // namespace

std::vector<row_t> AdapterListingCase(const settings_t& settings)
{
    std::vector<row_t> rows;
    std::map<unsigned, listing_rates_t> rates;
    for (const unsigned count : kSizes) {
        rates[count] = MeasureListing(StandardAdapters(count), slots_t::numbered, settings);
        rows.push_back(RateRow("adapter-listing-" + std::to_string(count),
                               "adapter listing, " + AdaptersText(count) + " / raw registry reads", "listings/s",
                               rates[count].ours, rates[count].reference));
    }
    row_t cost;
    cost.id = "adapter-listing-cost-64/1";
    cost.title = "listing cost, 64 adapters / 1 adapter / raw registry reads";
    cost.unit = "x";
    cost.ours = rates[1].ours / rates[64].ours;
    cost.reference = rates[1].reference / rates[64].reference;
    rows.push_back(cost);
    return rows;
}

std::vector<row_t> AdapterListingNoSlotCase(const settings_t& settings)
{
    std::vector<row_t> rows;
    std::map<unsigned, listing_rates_t> rates;
    for (const unsigned count : {kNoSlotSmall, kNoSlotLarge}) {
        rates[count] = MeasureListing(AdaptersWithoutSlots(count), slots_t::none, settings);
        rows.push_back(
            RateRow("adapter-listing-no-slot-" + std::to_string(count),
                    "adapter listing, " + std::to_string(count) + " adapters without slot number / raw registry reads",
                    "listings/s", rates[count].ours, rates[count].reference));
    }
    row_t growth;
    growth.id = "adapter-listing-no-slot-growth-256/64";
    growth.title = "listing growth exponent without slot numbers, 64 to 256 adapters / raw registry reads";
    growth.unit = "exponent";
    growth.ours = GrowthExponent(rates[kNoSlotSmall].ours, rates[kNoSlotLarge].ours);
    growth.reference = GrowthExponent(rates[kNoSlotSmall].reference, rates[kNoSlotLarge].reference);
    rows.push_back(growth);
    return rows;
}

}  // namespace bench
