#include "framework/exc/win_sys_exc.h"

#include "exc_test_support.h"

#include <boost/system/error_code.hpp>
#include <gtest/gtest.h>

#include <windows.h>

namespace {

using test::Message;
using test::Trace;

// What the system message table holds for a code in US English, read here
// without the framework's conversions; empty when the table has nothing.
std::string SystemTableText(std::uint32_t code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
        1033, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return std::string();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), &text[0], size, nullptr, nullptr);
    ::LocalFree(buffer);
    return text;
}

// The expected system text: the table's text, or else Boost's.
std::string ExpectedSystemText(std::uint32_t code)
{
    const std::string table = SystemTableText(code);
    return table.empty() ? boost::system::system_category().message(static_cast<int>(code)) : table;
}

TEST(GetSystemErrorText, ComesFromTheUsEnglishSystemTable)
{
    for (const std::uint32_t code : {2u, 5u, 32u, 87u}) {
        SCOPED_TRACE(code);
        const std::string table = SystemTableText(code);
        ASSERT_FALSE(table.empty()) << "this system has no US English text for " << code;
        EXPECT_EQ(table, exc::GetSystemErrorText(code));
    }
}

TEST(GetSystemErrorText, UnknownCodesGetBoostsText)
{
    for (const std::uint32_t code : {65535u, 0x2000FFFFu}) {
        ASSERT_TRUE(SystemTableText(code).empty());
        EXPECT_EQ("Unknown error (" + std::to_string(static_cast<int>(code)) + ")", exc::GetSystemErrorText(code));
    }
}

TEST(GetWin32ErrorText, RemovesOneFinalLineBreakOnly)
{
    for (const std::uint32_t code : {0u, 2u, 5u, 6u, 32u, 87u, 1060u, 65535u}) {
        SCOPED_TRACE(code);
        const std::string system = exc::GetSystemErrorText(code);
        const std::string text = exc::GetWin32ErrorText(code);
        ASSERT_FALSE(text.empty());
        const bool endsWithBreak = system.size() >= 2 && system.compare(system.size() - 2, 2, "\r\n") == 0;
        EXPECT_EQ(endsWithBreak ? system.substr(0, system.size() - 2) : system, text);
        EXPECT_NE("\r\n", text.size() >= 2 ? text.substr(text.size() - 2) : std::string());
    }
}

TEST(WinSysExc, PartsAreSystemTextMessageAndErrorCode)
{
    const std::tuple<std::uint32_t, std::string, const char*> cases[] = {
        {2, "Failed to open subkey. Path: [x].", "Error code: 0x00000002"},
        {5, "access", "Error code: 0x00000005"},
        {65535, "", "Error code: 0x0000ffff"},
        {0x80070005, "hresult", "Error code: 0x80070005"},
    };
    for (const auto& c : cases) {
        const std::uint32_t code = std::get<0>(c);
        SCOPED_TRACE(code);
        const exc::win_sys_exc_t e(std::get<1>(c), code);
        std::string system = ExpectedSystemText(code);
        if (system.size() >= 2 && system.compare(system.size() - 2, 2, "\r\n") == 0)
            system.resize(system.size() - 2);
        EXPECT_EQ((std::vector<exc::message_part_t>{Message(system), Message(std::get<1>(c)), Trace(std::get<2>(c))}),
                  e.GetParts());
        EXPECT_EQ(system + "\n" + std::get<1>(c) + "\n--tr:" + std::get<2>(c), e.what());
        EXPECT_EQ(code, e.GetCode());
    }
}

TEST(WinSysExc, CopiesCloneAndRethrowKeepTheCode)
{
    const exc::win_sys_exc_t e("m", 1060);
    EXPECT_EQ(1060u, exc::win_sys_exc_t(e).GetCode());
    EXPECT_EQ(1060u, dynamic_cast<const exc::win_sys_exc_t&>(*e.Clone()).GetCode());
    const auto rethrown = test::ThrownBy<exc::win_sys_exc_t>([&] { e.Rethrow(); });
    EXPECT_EQ(1060u, rethrown.GetCode());
    EXPECT_EQ(e.GetParts(), rethrown.GetParts());
}

TEST(WinSysExc, AddErrorPartsBuildsTheSamePartsOnAnyException)
{
    exc::runtime_exc_t e("before");
    exc::win_sys_exc_t::AddErrorParts(e, "message", 5);
    const exc::win_sys_exc_t reference("message", 5);
    std::vector<exc::message_part_t> expected{Message("before")};
    expected.insert(expected.end(), reference.GetParts().begin(), reference.GetParts().end());
    EXPECT_EQ(expected, e.GetParts());
}

TEST(WinSysExc, DoesNotChangeTheLastWin32Error)
{
    ::SetLastError(1234);
    const exc::win_sys_exc_t e("m", 5);
    EXPECT_EQ(1234u, ::GetLastError());
}

}  // namespace
