/*
 * Checks the fixed GUIDs and registry paths the registry code uses, and the regex filters that
 * pick subkey names. A CRegistryRegexFilter is made from a pattern; it names itself by that
 * pattern and reports the shared kRegexFilterType. The digits filter must match a whole name,
 * while the GUID filter finds a braced version-4 GUID anywhere inside a name. CRegistrySubKeys
 * lists a key's subkey names, and Select applies a filter to that list while keeping the
 * enumeration order. Null arguments to these types and to CRegistryMachineKey are refused with
 * argument failures.
 */
#include "registry/constants.h"
#include "registry/machine_key.h"
#include "registry/registry_filter.h"
#include "registry/registry_sub_keys.h"

#include "framework/strings/conversion.h"
#include "framework/strings/uuid_text.h"
#include "model_test_support.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using registry::CRegistryRegexFilter;
using test::NetworkRegistryFixture;

TEST(RegistryConstants, GuidsAndPaths)
{
    EXPECT_EQ(L"{4d36e972-e325-11ce-bfc1-08002be10318}", strings::UuidToWString(registry::kNetworkAdapterClassGuid));
    EXPECT_EQ(L"{ad498944-762f-11d0-8dcb-00c04fc3358c}", strings::UuidToWString(registry::kNetworkInterfaceClassGuid));
    EXPECT_EQ(L"{eb004a00-9b1a-11d4-9123-0050047759bc}", strings::UuidToWString(registry::kNsiModuleGuid));
    EXPECT_EQ(L"{f713decb-b9d9-4a8a-9b38-6ee404831d34}", strings::UuidToWString(registry::kRegexFilterType));
    // The IPv4 and IPv6 NSI paths are the NSI module GUID below Control\Nsi, followed by the
    // subkeys "10" and "16".
    EXPECT_EQ(L"Control\\Nsi\\" + strings::UuidToWString(registry::kNsiModuleGuid) + L"\\10",
              std::wstring(registry::kNsiIpv4Path));
    EXPECT_EQ(L"Control\\Nsi\\" + strings::UuidToWString(registry::kNsiModuleGuid) + L"\\16",
              std::wstring(registry::kNsiIpv6Path));
    // The GUID pattern has no anchors. It requires braces, a third group that starts with 4, and a
    // fourth group that starts with 8, 9, a or b.
    EXPECT_EQ(L"\\{[a-f0-9]{8}-[a-f0-9]{4}-4[a-f0-9]{3}-[89aAbB][a-f0-9]{3}-[a-f0-9]{12}\\}",
              registry::GuidFilterPattern());
}

TEST(RegistryRegexFilter, NamesItselfByItsPatternAndKind)
{
    const auto filter = CRegistryRegexFilter::Create(L"^[0-9]+$");
    EXPECT_EQ(L"^[0-9]+$", filter->GetName());
    EXPECT_EQ(L"{f713decb-b9d9-4a8a-9b38-6ee404831d34}", strings::UuidToWString(filter->GetType()));
}

TEST(RegistryRegexFilter, RefusesEmptyAndBrokenPatterns)
{
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: pattern"),
              test::ArgumentFailure([] { CRegistryRegexFilter::Create(L""); }));
    // A malformed pattern is not turned into an argument failure. The std::regex_error from
    // compiling it reaches the caller.
    EXPECT_THROW(CRegistryRegexFilter::Create(L"[0-9"), std::regex_error);
}

TEST(RegistryRegexFilter, DigitsFilterKeepsNumberedClassEntriesOnly)
{
    const auto filter = registry::MakeDigitsFilter();
    EXPECT_EQ(L"^[0-9]+$", filter->GetName());
    // The pattern is anchored at both ends and uses "+", so one digit matches and any other
    // character anywhere fails. That also rejects the empty name, the embedded space and the
    // trailing backslash listed below.
    for (const wchar_t* name : {L"0007", L"0", L"0123456789"})
        EXPECT_TRUE(filter->IsMatch(name)) << strings::WideToUtf8(name);
    for (const wchar_t* name : {L"0007a", L"a0007", L"Properties", L"", L"00 07", L"0007\\"})
        EXPECT_FALSE(filter->IsMatch(name)) << strings::WideToUtf8(name);
}

TEST(RegistryRegexFilter, GuidFilterKeepsNamesHoldingABracedVersion4Guid)
{
    const auto filter = registry::MakeGuidFilter();
    // Because the pattern is unanchored, a GUID followed by ".old" or preceded by "Tcpip_" still
    // matches. The upper-case hex accepted here is absent from the pattern's lower-case classes,
    // so the filter is expected to match without regard to case.
    const wchar_t* accepted[] = {
        L"{0a1b2c3d-1111-4222-8333-444455556666}",     L"{0A1B2C3D-1111-4222-9333-444455556666}",
        L"{0a1b2c3d-1111-4abc-a333-444455556666}",     L"{0a1b2c3d-1111-4ABC-B333-444455556666}",
        L"{0a1b2c3d-1111-4222-8333-444455556666}.old", L"Tcpip_{0a1b2c3d-1111-4222-8333-444455556666}",
    };
    // Each rejected name breaks one rule: a wrong version digit, a variant digit outside 8, 9, a
    // and b, missing braces, a last group of eleven digits, or a missing closing brace. The
    // network adapter class GUID fails because its third group starts with 1.
    const wchar_t* rejected[] = {
        L"{00000004-0000-0000-0000-4e6574446576}",
        L"{0a1b2c3d-1111-1222-8333-444455556666}",
        L"{0a1b2c3d-1111-4222-c333-444455556666}",
        L"{0a1b2c3d-1111-4222-7333-444455556666}",
        L"0a1b2c3d-1111-4222-8333-444455556666",
        L"{0a1b2c3d-1111-4222-8333-44445555666}",
        L"{0a1b2c3d-1111-4222-8333-444455556666",
        L"{4d36e972-e325-11ce-bfc1-08002be10318}",
        L"Descriptions",
        L"",
    };
    for (const wchar_t* name : accepted)
        EXPECT_TRUE(filter->IsMatch(name)) << strings::WideToUtf8(name);
    for (const wchar_t* name : rejected)
        EXPECT_FALSE(filter->IsMatch(name)) << strings::WideToUtf8(name);
}

TEST(RegistrySubKeys, SelectsMatchingNamesInEnumerationOrder)
{
    NetworkRegistryFixture fixture;
    // The keys are created out of order, and one non-numeric name sorts after the numeric ones, so
    // the test shows the order comes from enumeration rather than creation.
    for (const wchar_t* name : {L"0010", L"Properties", L"0002", L"0001", L"x0003"})
        fixture.CreateKey(std::wstring(L"list\\") + name);
    const registry::CRegistrySubKeys subKeys(test::ModelRoot(fixture)->OpenSubKey(L"list"));
    // Wine enumerates subkeys sorted without regard to case.
    EXPECT_EQ((std::vector<std::wstring>{L"0001", L"0002", L"0010", L"Properties", L"x0003"}), subKeys.GetNames());
    // Select keeps the enumeration order of the names it accepts. "x0003" is dropped because the
    // digits filter is anchored.
    EXPECT_EQ((std::vector<std::wstring>{L"0001", L"0002", L"0010"}), subKeys.Select(registry::MakeDigitsFilter()));
    // No subkey name holds a GUID, so the result is an empty list rather than a failure.
    EXPECT_TRUE(subKeys.Select(registry::MakeGuidFilter()).empty());
}

TEST(RegistrySubKeys, RefusesNullArguments)
{
    // The null-key message names the parameter "registry". The null filter is only checked when
    // Select runs.
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: registry"),
              test::ArgumentFailure([] { registry::CRegistrySubKeys(boost::shared_ptr<registry::IRegistryKey>()); }));
    NetworkRegistryFixture fixture;
    const registry::CRegistrySubKeys subKeys(test::ModelRoot(fixture));
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: filter"),
              test::ArgumentFailure([&] { subKeys.Select(boost::shared_ptr<registry::IRegistryFilter>()); }));
}

TEST(RegistryMachineKey, RefusesANullRoot)
{
    // The machine key uses its own message text instead of the "ArgumentNull:" form used
    // elsewhere.
    EXPECT_EQ(test::OnlyMessage("MachineKey initializing with NULL"), test::ArgumentFailure([] {
                  registry::CRegistryMachineKey(boost::shared_ptr<registry::IRegistryKey>());
              }));
    NetworkRegistryFixture fixture;
    const auto root = test::ModelRoot(fixture);
    // GetRoot hands back the very pointer passed in, so the comparison is of pointer identity.
    EXPECT_EQ(root, registry::CRegistryMachineKey(root).GetRoot());
}

}  // namespace
