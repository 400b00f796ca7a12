// The network model's listing of adapters, as the service polls it, on a
// registry with 1, 8 and 64 standard adapters, against plain registry reads
// of the same keys and values. The cost of 64 adapters over 1 shows whether
// the listing grows in step with the adapters.

#include "bench/cases.h"
#include "bench/raw_adapter_listing.h"
#include "framework/strings/uuid_text.h"
#include "registry/network_configuration.h"
#include "registry/registry_key_wrapper.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>

#include <cwchar>
#include <map>
#include <string>
#include <tuple>

namespace bench {
namespace {

using test::NetworkRegistryFixture;

const unsigned kSizes[] = {1, 8, 64};

std::wstring AdapterGuid(unsigned i)
{
    wchar_t text[40];
    std::swprintf(text, sizeof text / sizeof text[0], L"{%08x-5b7d-4e2f-8a1b-0c9d8e7f6a5b}", 0x3f1a0000u + i);
    return text;
}

std::wstring ClassIndex(unsigned i)
{
    wchar_t text[8];
    std::swprintf(text, sizeof text / sizeof text[0], L"%04u", i + 1);
    return text;
}

// PRO/1000 adapters of one device id in PCI slots 32 and up, with no
// InstanceIndex, as in a virtual machine with many network cards.
std::vector<test::NetworkAdapterSpec> StandardAdapters(unsigned count)
{
    std::vector<test::NetworkAdapterSpec> adapters;
    for (unsigned i = 0; i < count; ++i) {
        auto spec = test::PciAdapter(AdapterGuid(i), L"Ethernet" + std::to_wstring(i), ClassIndex(i), i);
        spec.uiNumber = 32 + i;
        adapters.push_back(spec);
    }
    return adapters;
}

// What both listings must agree on, by lower-case GUID text.
using summary_t = std::map<std::wstring, std::tuple<std::wstring, std::wstring, std::int32_t, std::int32_t, bool>>;

summary_t Summary(const registry::network_adapters_t& adapters)
{
    summary_t summary;
    for (const auto& adapter : adapters) {
        summary[strings::UuidToWString(adapter->GetGuid())] = {adapter->GetConnectionName(), adapter->GetPnpInstanceId(),
                                                              adapter->GetPciSlotNumber(),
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

listing_rates_t MeasureListing(unsigned count, const settings_t& settings)
{
    const NetworkRegistryFixture fixture(StandardAdapters(count));
    // The root as the service holds it while it polls: opened once, read-only.
    const auto rootKey = fixture.OpenRoot();
    registry::CRegistryNetworkConfiguration configuration(registry::CRegistryKeyWrapper::Create(
        boost::make_shared<registry::RegistryKey>(fixture.OpenRoot(), NetworkRegistryFixture::kReadAccess), false));

    const summary_t expected = Summary(configuration.GetAdapters());
    Check(expected.size() == count, "the model lists " + std::to_string(expected.size()) + " of " +
                                        std::to_string(count) + " adapters");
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

}  // namespace

std::vector<row_t> AdapterListingCase(const settings_t& settings)
{
    std::vector<row_t> rows;
    std::map<unsigned, listing_rates_t> rates;
    for (const unsigned count : kSizes) {
        rates[count] = MeasureListing(count, settings);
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

}  // namespace bench
