/*
 * Runs IsDsrmMode against a registry root that test::ScopedDsrmRoot sets up. Only a DWORD
 * OptionValue of 3 counts. The result is kept until ResetDsrmModeForTest is called, and a root
 * provider that throws reads as false.
 */
#include "toolssvc/dsrm_mode.h"

#include "toolssvc_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(IsDsrmMode, OnlyOptionValueThreeIsADirectoryServicesRestoreBoot)
{
    const std::pair<boost::optional<DWORD>, bool> cases[] = {
        {3, true}, {1, false}, {2, false}, {0, false}, {boost::none, false},
    };
    for (const auto& c : cases) {
        test::ScopedDsrmRoot root(c.first);
        EXPECT_EQ(c.second, toolssvc::IsDsrmMode()) << (c.first ? *c.first : 0xFFFFFFFF);
    }
}

TEST(IsDsrmMode, ValueOfAnotherTypeIsNoRestoreBoot)
{
    test::ScopedDsrmRoot root;
    root.Key().CreateChild(test::ScopedDsrmRoot::kOptionKey);
    // The text "3" is stored as REG_SZ, not as a DWORD, so it does not count.
    root.Key().PutText(L"OptionValue", REG_SZ, L"3", test::ScopedDsrmRoot::kOptionKey);
    EXPECT_FALSE(toolssvc::IsDsrmMode());
}

TEST(IsDsrmMode, ComputedOnceUntilReset)
{
    test::ScopedDsrmRoot root(3);
    EXPECT_TRUE(toolssvc::IsDsrmMode());
    // Changing the value to 1 after the first call still returns the kept true.
    root.Key().Put(L"OptionValue", REG_DWORD, test::NumberBytes(DWORD{1}), test::ScopedDsrmRoot::kOptionKey);
    EXPECT_TRUE(toolssvc::IsDsrmMode());
}

TEST(IsDsrmMode, FailingRootReadsAsNoRestoreBoot)
{
    toolssvc::ResetDsrmModeForTest(
        []() -> boost::shared_ptr<registry::RegistryKey> { throw std::runtime_error("registry unavailable"); });
    EXPECT_FALSE(toolssvc::IsDsrmMode());
    // An empty provider restores the default root for the tests that follow.
    toolssvc::ResetDsrmModeForTest(toolssvc::dsrm_root_provider_t());
}

}  // namespace
