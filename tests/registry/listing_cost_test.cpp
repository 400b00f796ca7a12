// How the adapter listing's registry work grows with the number of adapters:
// the service repeats the listing while it waits, so a walk per adapter would
// make a machine with many network cards pay with the square of their count.

#include "registry/network_configuration.h"
#include "registry/registry_key_wrapper.h"
#include "support/network_registry_fixture.h"

#include "counting_key.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test::NetworkRegistryFixture;
using test::Numbered;

// Adapters of one device model in consecutive slots, as in a virtual machine
// with many network cards: they share their hardware id and device key.
std::unique_ptr<NetworkRegistryFixture> AdaptersOfOneModel(unsigned count)
{
    auto fixture = std::make_unique<NetworkRegistryFixture>();
    for (unsigned i = 0; i < count; ++i) {
        auto spec = test::PciAdapter(Numbered(L"{%08x-5b7d-4e2f-8a1b-0c9d8e7f6a5b}", 0x3f1a0000u + i),
                                     Numbered(L"Ethernet%u", i), Numbered(L"%04u", i + 1), i);
        spec.uiNumber = 32 + i;
        fixture->AddAdapter(spec);
    }
    return fixture;
}

// The opens of one listing, after checking that it found every adapter.
unsigned OpensOfOneListing(unsigned count)
{
    const auto listing = test::ListCounted(*AdaptersOfOneModel(count));
    EXPECT_EQ(count, listing.adapters.size());
    for (const auto& adapter : listing.adapters)
        EXPECT_LE(32, adapter->GetPciSlotNumber());
    return static_cast<unsigned>(listing.work.opens);
}

TEST(ListingCost, RegistryOpensGrowInStepWithTheAdapters)
{
    const unsigned one = OpensOfOneListing(1);
    const unsigned eight = OpensOfOneListing(8);
    const unsigned sixtyFour = OpensOfOneListing(64);

    // Opens per added adapter, between 1 and 8 adapters and between 8 and 64:
    // a walk per adapter would make the second several times the first.
    const double early = (eight - one) / 7.0;
    const double late = (sixtyFour - eight) / 56.0;
    EXPECT_GT(early, 0.0);
    EXPECT_LE(late, early * 1.25 + 1.0) << one << " / " << eight << " / " << sixtyFour << " opens";
    EXPECT_LE(sixtyFour, 64u * (one + 2u)) << one << " / " << sixtyFour << " opens";
}

}  // namespace
