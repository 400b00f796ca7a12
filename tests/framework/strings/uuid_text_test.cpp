#include "framework/strings/uuid_text.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>
#include <rpc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

std::atomic<bool> g_failNextAllocation{false};

}  // namespace

// The suite's allocator: fails one allocation on request, so a test can make
// the building of a result run out of memory.
void* operator new(std::size_t size)
{
    if (g_failNextAllocation.exchange(false))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

namespace {

const GUID kId = {0x6b29fc40, 0xca47, 0x1067, {0xb3, 0x1d, 0x00, 0xdd, 0x01, 0x06, 0x62, 0xda}};
const GUID kSentinel = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

bool SameGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

TEST(UuidText, BracedLowercaseText)
{
    EXPECT_EQ(L"{6b29fc40-ca47-1067-b31d-00dd010662da}", strings::UuidToWString(kId));
    EXPECT_EQ("{6b29fc40-ca47-1067-b31d-00dd010662da}", strings::UuidToString(kId));
    EXPECT_EQ(L"{00000000-0000-0000-0000-000000000000}", strings::UuidToWString(GUID()));
}

TEST(UuidText, FromStringWithOrWithoutBraces)
{
    const wchar_t* const texts[] = {
        L"{6b29fc40-ca47-1067-b31d-00dd010662da}", L"6b29fc40-ca47-1067-b31d-00dd010662da",
        L"{6b29fc40-ca47-1067-b31d-00dd010662da",  L"6b29fc40-ca47-1067-b31d-00dd010662da}",
        L"{6B29FC40-CA47-1067-B31D-00DD010662DA}",
    };
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(testing::Message() << text);
        GUID id = kSentinel;
        strings::UuidFromString(text, id);
        EXPECT_TRUE(SameGuid(kId, id));
    }
}

TEST(UuidText, RoundTrip)
{
    GUID id = kSentinel;
    strings::UuidFromString(strings::UuidToWString(kId), id);
    EXPECT_TRUE(SameGuid(kId, id));
}

TEST(UuidText, FromStringRejectsOtherTexts)
{
    const std::wstring texts[] = {
        L"",
        L"{",
        L"{}",
        L"{{6b29fc40-ca47-1067-b31d-00dd010662da}}",
        L"6b29fc40ca471067b31d00dd010662da",
        L"6b29fc40-ca47-1067-b31d-00dd010662d",
        L"6b29fc40-ca47-1067-b31d-00dd010662da0",
        L"6b29fc40-ca47-1067-b31d-00dd010662dg",
        L" 6b29fc40-ca47-1067-b31d-00dd010662da",
        // Text behind a zero must not be ignored.
        std::wstring(L"6b29fc40-ca47-1067-b31d-00dd010662da\0junk", 41),
    };
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(testing::Message() << "[" << text.c_str() << "] of " << text.size());
        GUID id = kSentinel;
        const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { strings::UuidFromString(text, id); });
        EXPECT_EQ(static_cast<std::uint32_t>(RPC_S_INVALID_STRING_UUID), e.GetCode());
        const exc::win_sys_exc_t expected(
            "Failed to convert string [" + strings::WideToAnsiNoThrow(text) + "] to UUID.", RPC_S_INVALID_STRING_UUID);
        EXPECT_EQ(expected.GetParts(), e.GetParts());
        EXPECT_TRUE(SameGuid(kSentinel, id));
    }
}

TEST(UuidText, FailureNamesTheTextAsGiven)
{
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([] {
        GUID id;
        strings::UuidFromString(L"{not a guid}", id);
    });
    const auto& parts = e.GetParts();
    EXPECT_NE(parts.end(), std::find_if(parts.begin(), parts.end(), [](const exc::message_part_t& part) {
                  return !part.trace && part.text == "Failed to convert string [{not a guid}] to UUID.";
              }));
}

long long CommittedBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<long long>(counters.PagefileUsage);
}

// Calls that fail while they build their result; false when one did not.
bool FailWhileBuilding(int calls)
{
    for (int call = 0; call < calls; ++call) {
        g_failNextAllocation = true;
        try {
            strings::UuidToWString(kId);
            return false;
        } catch (const std::bad_alloc&) {
        }
    }
    return true;
}

TEST(UuidText, TheSystemsTextIsFreedWhenTheResultCannotBeBuilt)
{
    // The first exceptions along a new path make the run-time set up what it
    // needs once; only what grows after that counts.
    ASSERT_TRUE(FailWhileBuilding(2000));
    const long long before = CommittedBytes();
    ASSERT_TRUE(FailWhileBuilding(40000));
    // Each text left behind would hold on to about a hundred bytes, about 4
    // MB in all; Wine's own commits vary from run to run by up to about 1 MB.
    EXPECT_LT(CommittedBytes() - before, 2 * 1024 * 1024);
}

}  // namespace
