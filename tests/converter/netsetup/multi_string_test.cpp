/*
 * Tests util::ParseMultiString and util::BuildMultiString, which convert between a list of strings
 * and a buffer of NUL-terminated strings closed by a last NUL. It also tests the util::LocalMemory
 * holder and util::SafeMemCopy. Parsing keeps empty strings inside the list, requires the last
 * element to be a NUL, and rejects a null buffer or a size of zero. A built buffer is released
 * with std::free and parses back to the list it came from.
 */
#include "converter/netsetup/local_memory.h"
#include "converter/netsetup/multi_string.h"

#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <cstdlib>
#include <string>

namespace {

using list_t = util::string_list_t;

// Size counts wchar_t elements including the closing NUL; the function returns a pointer, which is
// dereferenced here to give the list.
list_t Parse(const std::wstring& buffer)
{
    return *util::ParseMultiString(buffer.data(), buffer.size());
}

TEST(MultiString, ParsesEveryStringEmptyOnesIncluded)
{
    // Traces: one NUL is an empty list, and two NULs are one empty string. In "a\0\0b\0\0" the
    // NULs end "a", then an empty string, then "b", then the list. In "ab\0" a single NUL ends
    // both the string and the list.
    const struct {
        std::wstring buffer;
        list_t expected;
    } cases[] = {
        {std::wstring(1, L'\0'), {}},
        {std::wstring(2, L'\0'), {L""}},
        {std::wstring(L"a\0\0b\0\0", 6), {L"a", L"", L"b"}},
        {std::wstring(L"ab\0", 3), {L"ab"}},
        {std::wstring(L"one\0two\0\0", 9), {L"one", L"two"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Parse(c.buffer)) << c.buffer.size();
}

TEST(MultiString, RefusesBadBuffers)
{
    // The array holds 'a', NUL, 'b' and its own NUL; a size of 3 stops at 'b', so the last counted
    // element is not a NUL.
    const wchar_t text[] = L"a\0b";
    EXPECT_EQ(test::OnlyMessage("Invalid buffer pointer."),
              test::ThrownBy<exc::runtime_exc_t>([] { util::ParseMultiString(nullptr, 3); }).GetParts());
    EXPECT_EQ(test::OnlyMessage("Invalid argument: 'bufferSize' must not be less than '1'."),
              test::ThrownBy<exc::runtime_exc_t>([&] { util::ParseMultiString(text, 0); }).GetParts());
    // A NUL inside is not enough: the last character must be one.
    EXPECT_EQ(test::OnlyMessage("Invalid multi-string buffer terminator."),
              test::ThrownBy<exc::runtime_exc_t>([&] { util::ParseMultiString(text, 3); }).GetParts());
}

TEST(MultiString, BuildsWhatParsesBack)
{
    const list_t lists[] = {{}, {L"x", L"yz"}, {L"", L"after empty"}};
    for (const list_t& list : lists) {
        std::size_t size = 0;
        wchar_t* built = util::BuildMultiString(list, size);
        // The check relies on size being at least 1, even for the empty list.
        EXPECT_EQ(L'\0', built[size - 1]);
        EXPECT_EQ(list, *util::ParseMultiString(built, size));
        std::free(built);
    }
    std::size_t size = 0;
    wchar_t* built = util::BuildMultiString({L"x", L"yz"}, size);
    // "x" NUL "yz" NUL plus the closing NUL make 6 elements.
    EXPECT_EQ(std::wstring(L"x\0yz\0\0", 6), std::wstring(built, size));
    std::free(built);
}

TEST(LocalMemory, FreesOnceAndCopiesSafely)
{
    util::LocalMemory memory;
    // Receive hands over the address of the pointer that LocalMemory holds, so the API writes its
    // LocalFree-released descriptor straight into it.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(A;;KA;;;SY)", SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(memory.Receive()), nullptr));
    EXPECT_NE(nullptr, memory.Get());
    memory.Free();
    EXPECT_EQ(nullptr, memory.Get());
    // A second Free finds the pointer already null and must not release it again.
    memory.Free();

    char target[3] = {};
    util::SafeMemCopy(target, "ab", 2);
    EXPECT_STREQ("ab", target);
    // Zero bytes with both pointers null is accepted, but a null source with a nonzero count
    // throws.
    util::SafeMemCopy(nullptr, nullptr, 0);
    EXPECT_EQ(test::OnlyMessage("Invalid arguments."),
              test::ThrownBy<exc::runtime_exc_t>([&] { util::SafeMemCopy(target, nullptr, 1); }).GetParts());
}

}  // namespace
