/*
 * Tests the ntdll bindings. CNtDll::Instance resolves the Rtl string functions once and shares
 * them, and HashUnicodeString hashes a counted string ignoring letter case. CUnicodeString either
 * borrows a caller's buffer or owns one made by RtlCreateUnicodeString, and frees only the owned
 * one.
 */
#include "converter/registry/nt_dll.h"

#include "converter/common/nt_status_exc.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>

namespace {

TEST(HashUnicodeString, IgnoresLetterCase)
{
    // The same text in three letter cases must hash to one value, taken here as given.
    const std::pair<const wchar_t*, std::uint32_t> cases[] = {
        {L"VMBUS\\abc", 0x691fe42fu},
        {L"vmbus\\ABC", 0x691fe42fu},
        {L"VmBus\\AbC", 0x691fe42fu},
    };
    for (const auto& c : cases) {
        const Windows::CUnicodeString text = Windows::CUnicodeString::Borrow(c.first);
        // On failure, the expected value is streamed into the message in hex.
        EXPECT_EQ(c.second, Windows::HashUnicodeString(text.Get())) << std::hex << c.second;
    }
    const Windows::CUnicodeString other = Windows::CUnicodeString::Borrow(L"VMBUS\\abd");
    // Changing one character must change the hash, so the equal hashes above come from case
    // folding rather than a constant result.
    EXPECT_NE(0x691fe42fu, Windows::HashUnicodeString(other.Get()));
}

TEST(HashUnicodeString, NullFails)
{
    // A null string pointer raises this runtime error.
    const auto e = test::ThrownBy<exc::runtime_exc_t>([] { Windows::HashUnicodeString(nullptr); });
    EXPECT_EQ(test::OnlyMessage("Invalid value pointer."), e.GetParts());
}

TEST(CNtDll, OneBindingForEveryCaller)
{
    // Instance must return the same shared object on each call, with every resolved function
    // pointer set.
    const std::shared_ptr<Windows::CNtDll> ntdll = Windows::CNtDll::Instance();
    EXPECT_EQ(ntdll, Windows::CNtDll::Instance());
    EXPECT_NE(nullptr, ntdll->RtlCreateUnicodeString);
    EXPECT_NE(nullptr, ntdll->RtlFreeUnicodeString);
    EXPECT_NE(nullptr, ntdll->RtlHashUnicodeString);
    EXPECT_NE(nullptr, ntdll->RtlCompareUnicodeString);
}

// Rtl strings live on the process heap, where a freed block no longer
// validates.
TEST(CUnicodeString, FreesOnlyWhatItOwns)
{
    const HANDLE heap = ::GetProcessHeap();
    // The borrowed buffer is also on the process heap, so HeapValidate can tell whether the
    // wrapper freed it.
    auto* borrowed = static_cast<wchar_t*>(::HeapAlloc(heap, 0, 16 * sizeof(wchar_t)));
    ASSERT_NE(nullptr, borrowed);
    std::wcscpy(borrowed, L"borrowed");
    {
        const Windows::CUnicodeString text = Windows::CUnicodeString::Borrow(borrowed);
    }
    // The block is still valid after the borrowing wrapper is destroyed, because Borrow never
    // frees.
    EXPECT_TRUE(::HeapValidate(heap, 0, borrowed));
    EXPECT_STREQ(L"borrowed", borrowed);
    ::HeapFree(heap, 0, borrowed);

    UNICODE_STRING created{};
    ASSERT_TRUE(Windows::CNtDll::Instance()->RtlCreateUnicodeString(&created, L"owned"));
    {
        Windows::CUnicodeString owned = Windows::CUnicodeString::Own(created);
        // Moving leaves the source borrowing, so only the moved-to object frees the buffer when
        // the block ends.
        const Windows::CUnicodeString moved(std::move(owned));
        EXPECT_TRUE(owned.IsBorrowed());
        EXPECT_FALSE(moved.IsBorrowed());
        EXPECT_TRUE(::HeapValidate(heap, 0, created.Buffer));
    }
    // The owned buffer is freed exactly once, when the moved-to object is destroyed.
    EXPECT_FALSE(::HeapValidate(heap, 0, created.Buffer));
}

}  // namespace
