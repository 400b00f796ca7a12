// How many subkey names one adapter listing enumerates, for adapters whose
// device instances have no "UINumber". The model then looks for a slot number
// among the sibling instances; walking all of them again for every adapter
// would make a machine with many such network cards pay with the square of
// their count, in enumerations that no count of opened keys shows.

#include "counting_key.h"
#include "registry/network_configuration.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using test::NetworkRegistryFixture;
using test::Numbered;

// Adapters of one device model without slot numbers: instances of one
// device key, none with "UINumber".
std::unique_ptr<NetworkRegistryFixture> AdaptersWithoutSlots(unsigned count)
{
    auto fixture = std::make_unique<NetworkRegistryFixture>();
    for (unsigned i = 0; i < count; ++i)
        fixture->AddAdapter(test::PciAdapter(Numbered(L"{%08x-6c8e-4f30-9b2c-1d0e9f8a7b6c}", 0x4e2b0000u + i),
                                             Numbered(L"Ethernet%u", i), Numbered(L"%04u", i + 1), i));
    return fixture;
}

// The work of one listing, after checking that it found every adapter, each
// without a slot number.
test::registry_work_t WorkOfOneListing(unsigned count)
{
    const auto listing = test::ListCounted(*AdaptersWithoutSlots(count));
    EXPECT_EQ(count, listing.adapters.size());
    for (const auto& adapter : listing.adapters)
        EXPECT_EQ(-1, adapter->GetPciSlotNumber());
    return listing.work;
}

TEST(ListingEnumerationCost, AdaptersWithoutSlotNumbersCostInStepWithTheAdapters)
{
    const test::registry_work_t eight = WorkOfOneListing(8);
    const test::registry_work_t sixtyFour = WorkOfOneListing(64);

    // Per added adapter between 8 and 64 adapters: a walk of the siblings
    // per adapter would enumerate some 70 more names for each.
    const double names = (sixtyFour.enumeratedNames - eight.enumeratedNames) / 56.0;
    const double opens = (sixtyFour.opens - eight.opens) / 56.0;
    EXPECT_GT(names, 0.0);
    EXPECT_LE(names, 12.0) << eight.enumeratedNames << " / " << sixtyFour.enumeratedNames << " names";
    EXPECT_LE(opens * 8, double(eight.opens) + 8.0) << eight.opens << " / " << sixtyFour.opens << " opens";
}

}  // namespace
