/*
 * Checks CNtStatusExc and its helpers. The exception's parts are the status in unsigned decimal,
 * the system text of the Win32 code the status maps to, and the caller's text. NtStatusToHresult
 * turns a status into the HRESULT of that Win32 code. HresultText falls back to generic texts when
 * the system has none. Clone keeps the type and the status.
 */
#include "converter/common/nt_status_exc.h"

#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using test::Message;
using test::ThrownBy;
using parts_t = std::vector<exc::message_part_t>;

// Held as a signed 32-bit value; read unsigned, 0xC0000034 is 3221225524.
const std::int32_t kObjectNameNotFound = static_cast<std::int32_t>(0xC0000034);

TEST(NtStatusExcTest, PartsAreStatusSystemTextAndCallerText)
{
    const exc::CNtStatusExc e("Opening the key failed.", kObjectNameNotFound);
    EXPECT_EQ(e.GetStatus(), kObjectNameNotFound);
    // The middle part is the system text of Win32 code 2, the code this status maps to.
    EXPECT_EQ(e.GetParts(), parts_t({Message("NT status code: 3221225524"), Message(exc::GetWin32ErrorText(2)),
                                     Message("Opening the key failed.")}));
    // what() starts with the status part followed by a newline, so the parts are joined by
    // newlines.
    EXPECT_EQ(std::string(e.what()).rfind("NT status code: 3221225524\n", 0), 0u);
}

TEST(NtStatusExcTest, StatusesMapToTheHresultOfTheirWin32Code)
{
    // 0x80070002 is the Win32-facility HRESULT for code 2.
    EXPECT_EQ(static_cast<std::uint32_t>(exc::NtStatusToHresult(kObjectNameNotFound)), 0x80070002u);
    // STATUS_ACCESS_DENIED
    EXPECT_EQ(static_cast<std::uint32_t>(exc::NtStatusToHresult(static_cast<std::int32_t>(0xC0000022))), 0x80070005u);
    // STATUS_SUCCESS maps to 0, which stays as it is.
    EXPECT_EQ(exc::NtStatusToHresult(0), 0);
}

TEST(NtStatusExcTest, HresultsWithoutSystemTextGetComsFallbackTexts)
{
    // The IDispatch number is the low word minus 0x200: 0xFF00 - 0x200 = 64768. A code with no
    // text prints as uppercase hex.
    EXPECT_EQ(exc::HresultText(static_cast<std::int32_t>(0x8004FF00)), "IDispatch error #64768");
    EXPECT_EQ(exc::HresultText(static_cast<std::int32_t>(0xA0BC0DE0)), "Unknown error 0xA0BC0DE0");
    EXPECT_EQ(exc::HresultText(static_cast<std::int32_t>(0x80070005)), exc::GetWin32ErrorText(5));
}

TEST(NtStatusExcTest, CopiesKeepTheType)
{
    const exc::CNtStatusExc original("text", kObjectNameNotFound);
    auto rethrown = ThrownBy<exc::CNtStatusExc>([&] { original.Clone()->Rethrow(); });
    EXPECT_EQ(rethrown.GetStatus(), kObjectNameNotFound);
    EXPECT_EQ(rethrown.GetParts(), original.GetParts());
}

}  // namespace
