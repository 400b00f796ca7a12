/*
 * Tests the registry tree helpers against real keys under HKEY_CURRENT_USER: WalkKeyTree visiting
 * keys and values, the value and subkey enumerators, and CopyKeyTree copying raw data. Each test
 * builds its keys in test::scratch_key_t objects and wraps an opened HKEY into reg::key_t through
 * Wrap. It then reads the result back through the scratch key's Raw and ChildNames helpers.
 */
#include "converter/registry/key_tree.h"

#include "support/exception_checks.h"
#include "support/scratch_key.h"
#include "support/tree_dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

namespace reg = Windows::Registry;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Wraps the raw handle in a heap-allocated win::win_reg_key_t held by the returned reg::key_t, the
// form every tree helper takes.
reg::key_t Wrap(HKEY key)
{
    return reg::key_t(new win::win_reg_key_t(key));
}

TEST(KeyTree, WalksDepthFirstLastChildFirst)
{
    test::scratch_key_t scratch(HKEY_CURRENT_USER);
    // Creating B\\B1\\B11 also creates B and B1, so the root has two children, A and B, and B
    // holds both B1 and B2.
    for (const wchar_t* path : {L"A\\A1", L"B\\B1\\B11", L"B\\B2"})
        scratch.CreateChild(path);
    scratch.PutText(L"v", REG_SZ, L"x", L"B\\B1");
    std::vector<std::wstring> keys;
    std::vector<std::pair<std::wstring, DWORD>> values;
    // The walker gets the access mask used to open each child. The first callback gets every key
    // with its path relative to the root, which is empty for the root itself. The second callback
    // gets each value with its name and type.
    reg::WalkKeyTree(
        reg::CRegistryKeyWalker{Wrap(scratch.Open(KEY_READ)), KEY_READ},
        [&](const reg::key_t& key, const std::wstring& path) {
            EXPECT_TRUE(key);
            keys.push_back(path);
        },
        [&](const reg::key_t&, const std::wstring& name, DWORD type) { values.emplace_back(name, type); });
    // The root comes first, and each key comes before its children. Among siblings the later name
    // comes first: B before A, and B2 before B1.
    EXPECT_THAT(keys, ElementsAre(L"", L"B", L"B\\B2", L"B\\B1", L"B\\B1\\B11", L"A", L"A\\A1"));
    // Only one value exists, at B\\B1. The value callback gets no path, so only its name and type
    // are checked.
    EXPECT_THAT(values, ElementsAre(std::make_pair(std::wstring(L"v"), DWORD(REG_SZ))));
}

TEST(KeyTree, EnumeratorsReportNamesAndTypes)
{
    test::scratch_key_t scratch(HKEY_CURRENT_USER);
    scratch.CreateChild(L"Sub");
    scratch.Put(L"LongerValueName", REG_QWORD, test::NumberBytes<unsigned long long>(1));
    const reg::key_t key = Wrap(scratch.Open(KEY_READ));
    // Both enumerators start before the first entry: MoveNext must succeed before GetName or
    // GetType is called, and it returns false once the entries run out.
    reg::CRegistryValueEnumerator values(key);
    ASSERT_TRUE(values.MoveNext());
    EXPECT_EQ(L"LongerValueName", values.GetName());
    EXPECT_EQ(DWORD(REG_QWORD), values.GetType());
    EXPECT_FALSE(values.MoveNext());
    reg::CRegistrySubKeyEnumerator subKeys(key);
    ASSERT_TRUE(subKeys.MoveNext());
    EXPECT_EQ(L"Sub", subKeys.GetName());
    EXPECT_FALSE(subKeys.MoveNext());
}

TEST(KeyTree, CopiesEveryTypeTheStagingWrites)
{
    test::scratch_key_t source(HKEY_CURRENT_USER);
    test::scratch_key_t target(HKEY_CURRENT_USER);
    source.CreateChild(L"Ndi\\Params");
    source.PutText(L"Text", REG_SZ, L"plain");
    source.Put(L"Number", REG_DWORD, test::NumberBytes<DWORD>(3));
    source.PutText(L"Expand", REG_EXPAND_SZ, L"%SystemRoot%\\x");
    // Empty strings inside and no final terminator: copied as they are.
    const test::bytes_t multi = test::WideBytes(std::wstring(L"a\0\0b\0", 5));
    source.Put(L"Multi", REG_MULTI_SZ, multi, L"Ndi");
    source.Put(L"Blob", REG_BINARY, test::bytes_t{1, 2, 3}, L"Ndi\\Params");
    source.Put(L"Wide", REG_QWORD, test::NumberBytes<unsigned long long>(1ull << 40), L"Ndi\\Params");
    source.Put(L"Nothing", REG_NONE, test::bytes_t{9});
    // Written with kRegUniString, a type outside the standard set; the check below expects it to
    // arrive as REG_SZ.
    source.PutText(L"Uni", reg::kRegUniString, L"default");

    // Copies values and the whole subtree; the target is opened with full access so that keys can
    // be created and values set.
    reg::CopyKeyTree(Wrap(source.Open(KEY_READ)), Wrap(target.Open(KEY_ALL_ACCESS)));

    EXPECT_EQ(source.Raw(L"Text"), target.Raw(L"Text"));
    EXPECT_EQ(source.Raw(L"Number"), target.Raw(L"Number"));
    EXPECT_EQ(source.Raw(L"Expand"), target.Raw(L"Expand"));
    EXPECT_EQ(std::make_pair(DWORD(REG_MULTI_SZ), multi), target.Raw(L"Multi", L"Ndi"));
    EXPECT_EQ(source.Raw(L"Blob", L"Ndi\\Params"), target.Raw(L"Blob", L"Ndi\\Params"));
    EXPECT_EQ(source.Raw(L"Wide", L"Ndi\\Params"), target.Raw(L"Wide", L"Ndi\\Params"));
    // The kRegUniString value comes back as REG_SZ holding the same text with its terminator.
    EXPECT_EQ(std::make_pair(DWORD(REG_SZ), test::WideBytes(std::wstring(L"default\0", 8))), target.Raw(L"Uni"));
    // A REG_NONE value is copied without its data, so the source byte 9 must not reach the target.
    EXPECT_FALSE(target.Raw(L"Nothing").second.size());
    // Only Ndi is a direct child; Params was copied beneath it.
    EXPECT_THAT(target.ChildNames(), ElementsAre(L"Ndi"));
}

TEST(KeyTree, CopyStopsAtATypeItDoesNotKnow)
{
    test::scratch_key_t source(HKEY_CURRENT_USER);
    test::scratch_key_t target(HKEY_CURRENT_USER);
    // Values enumerate by name: "A" before "Z".
    source.PutText(L"A", REG_SZ, L"first");
    // REG_RESOURCE_LIST is not a type the copy handles, and its number 8 appears in the message in
    // hex.
    source.Put(L"Z", REG_RESOURCE_LIST, test::bytes_t{1});
    const auto e = test::ThrownBy<exc::runtime_exc_t>(
        [&] { reg::CopyKeyTree(Wrap(source.Open(KEY_READ)), Wrap(target.Open(KEY_ALL_ACCESS))); });
    EXPECT_EQ(test::OnlyMessage("Unexpected registry key value type 0x00000008."), e.GetParts());
    // The copy is not undone on failure: A, met before Z, stays in the target after the throw.
    EXPECT_EQ(source.Raw(L"A"), target.Raw(L"A"));
}

}  // namespace
