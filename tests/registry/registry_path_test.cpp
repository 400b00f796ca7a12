/*
 * Checks CRegistryKey as a parsed registry path. Text is split at forward slashes and backslashes
 * into named items, and ToString joins the non-empty ones with backslashes. Runs of separators
 * inside the text collapse, but a leading or trailing separator yields an empty first or last
 * component. The static Parent, Last and SubPath operations derive paths from a shared path. They
 * reject a null path, or one whose components are all empty, as a null argument.
 */
#include "registry/registry_path.h"

#include "framework/strings/conversion.h"
#include "model_test_support.h"
#include "support/exception_checks.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using registry::CRegistryKey;

using path_t = boost::shared_ptr<CRegistryKey>;

path_t Path(const std::wstring& text)
{
    return boost::make_shared<CRegistryKey>(text);
}

// Collects each item's name, so the component lists can be compared as plain strings.
std::vector<std::wstring> Names(const CRegistryKey::items_t& items)
{
    std::vector<std::wstring> names;
    for (const auto& item : items)
        names.push_back(item->GetName());
    return names;
}

TEST(RegistryPath, SplitsAtBothSlashesAndJoinsWithBackslashes)
{
    struct row_t {
        std::wstring text;
        std::vector<std::wstring> components;
        std::wstring joined;
    };
    // Worked case: "Services/Tcpip\\Parameters\" splits into Services, Tcpip, Parameters and one
    // empty last item, because the double backslash collapses and the trailing one does not.
    // ToString then drops the empty item.
    const row_t rows[] = {
        {L"a", {L"a"}, L"a"},
        {L"a//b", {L"a", L"b"}, L"a\\b"},
        {L"a\\/b", {L"a", L"b"}, L"a\\b"},
        {L"/a", {L"", L"a"}, L"a"},
        {L"", {L""}, L""},
        {L"\\", {L"", L""}, L""},
        {L"Services/Tcpip\\\\Parameters\\",
         {L"Services", L"Tcpip", L"Parameters", L""},
         L"Services\\Tcpip\\Parameters"},
        {L"Enum\\PCI\\VEN_8086&DEV_100F\\4&3AD&0&0088",
         {L"Enum", L"PCI", L"VEN_8086&DEV_100F", L"4&3AD&0&0088"},
         L"Enum\\PCI\\VEN_8086&DEV_100F\\4&3AD&0&0088"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(strings::WideToUtf8(row.text));
        EXPECT_EQ(row.components, Names(CRegistryKey::Split(row.text)));
        const CRegistryKey key(row.text);
        EXPECT_EQ(row.components, Names(key.GetItems()));
        EXPECT_EQ(row.joined, key.ToString());
    }
}

TEST(RegistryPath, AListOfTextsIsSplitTextByText)
{
    const CRegistryKey key(std::vector<std::wstring>{L"a\\b", L"c", L"/d"});
    // Each text is split on its own, so "/d" adds an empty item before "d", and ToString skips it.
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b", L"c", L"", L"d"}), Names(key.GetItems()));
    EXPECT_EQ(L"a\\b\\c\\d", key.ToString());
}

TEST(RegistryPath, ParentAndLast)
{
    struct row_t {
        std::wstring text;
        const wchar_t* parent;  // null: no parent
        std::wstring last;
    };
    const row_t rows[] = {
        {L"A\\B\\C", L"A\\B", L"C"},
        {L"A/B", L"A", L"B"},
        {L"A", nullptr, L"A"},
        {L"Control\\Network\\{4d36e972-e325-11ce-bfc1-08002be10318}\\{x}\\Connection",
         L"Control\\Network\\{4d36e972-e325-11ce-bfc1-08002be10318}\\{x}", L"Connection"},
        // The trailing separator is a component of its own.
        {L"A\\B\\", L"A\\B", L""},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(strings::WideToUtf8(row.text));
        const path_t key = Path(row.text);
        const path_t parent = CRegistryKey::Parent(key);
        if (row.parent) {
            ASSERT_TRUE(parent);
            EXPECT_EQ(row.parent, parent->ToString());
        } else {
            // A path of one component has no parent, and Parent returns null rather than throwing.
            EXPECT_FALSE(parent);
        }
        EXPECT_EQ(row.last, CRegistryKey::Last(key)->ToString());
    }
}

TEST(RegistryPath, TheLastOfOneComponentIsTheKeyItself)
{
    const path_t key = Path(L"Services");
    // Last returns the same shared pointer for a single-component path, while a longer path yields
    // a new object.
    EXPECT_EQ(key, CRegistryKey::Last(key));
    const path_t longer = Path(L"Services\\Tcpip");
    EXPECT_NE(longer, CRegistryKey::Last(longer));
}

TEST(RegistryPath, SubPathTakesARangeOfComponents)
{
    const path_t key = Path(L"A\\B\\C\\D");
    // SubPath takes a start index and a count: (1, 2) on A\B\C\D keeps B and C.
    EXPECT_EQ(L"B\\C", CRegistryKey::SubPath(key, 1, 2)->ToString());
    EXPECT_EQ(L"A\\B\\C\\D", CRegistryKey::SubPath(key, 0, 4)->ToString());
    // A count of zero is allowed and gives an empty, non-null path with empty text.
    const path_t none = CRegistryKey::SubPath(key, 2, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->GetItems().empty());
    EXPECT_EQ(L"", none->ToString());

    for (const auto& range :
         {std::make_pair(3, 2), std::make_pair(-1, 1), std::make_pair(1, -1), std::make_pair(5, 0)}) {
        SCOPED_TRACE(std::to_string(range.first) + "," + std::to_string(range.second));
        EXPECT_THROW(CRegistryKey::SubPath(key, range.first, range.second), exc::runtime_exc_t);
    }
}

TEST(RegistryPath, AKeyWithoutTextIsANullArgument)
{
    const auto expected = test::OnlyMessage("ArgumentNull: key");
    // "\" and "//" split into empty components only, so they count as having no text, the same as
    // the empty string and a null pointer.
    for (const path_t& key : {Path(L""), Path(L"\\"), Path(L"//"), path_t()}) {
        EXPECT_EQ(expected, test::ArgumentFailure([&] { CRegistryKey::SubPath(key, 0, 1); }));
        EXPECT_EQ(expected, test::ArgumentFailure([&] { CRegistryKey::Last(key); }));
        EXPECT_EQ(expected, test::ArgumentFailure([&] { CRegistryKey::Parent(key); }));
    }
}

}  // namespace
