#include "framework/exc/win_sys_exc.h"

#include "exc_test_support.h"

#include <boost/system/error_code.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <set>
#include <tuple>

namespace {

using test::Message;
using test::Trace;

std::string ToUtf8(const wchar_t* text, DWORD length)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &result[0], size, nullptr, nullptr);
    return result;
}

// What FormatMessageW gives, read here without the framework; empty when it
// finds nothing.
std::string FormatMessageText(DWORD flags, HMODULE module, std::uint32_t code, DWORD language)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, module, code, language,
                                          reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return std::string();
    const std::string text = ToUtf8(buffer, length);
    ::LocalFree(buffer);
    return text;
}

// The US English system message table's text for a code.
std::string SystemTableText(std::uint32_t code)
{
    return FormatMessageText(FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 1033);
}

std::string BoostText(std::uint32_t code)
{
    return boost::system::system_category().message(static_cast<int>(code));
}

// The expected system text: the table's text, or else Boost's.
std::string ExpectedSystemText(std::uint32_t code)
{
    const std::string table = SystemTableText(code);
    return table.empty() ? BoostText(code) : table;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string WithoutCrLf(std::string text)
{
    if (EndsWith(text, "\r\n"))
        text.resize(text.size() - 2);
    return text;
}

const std::uint32_t kBuiltInCodes[] = {34,    106,   129,   182,   188,   189,   190,  191,  192,  193,   194,
                                       195,   198,   201,   202,   216,   217,   218,  317,  573,  574,   576,
                                       591,   594,   596,   609,   610,   623,   633,  634,  637,  648,   652,
                                       655,   656,   674,   685,   686,   687,   703,  706,  712,  713,   716,
                                       718,   720,   724,   728,   746,   782,   783,  785,  786,  788,   789,
                                       790,   1286,  7062,  7063,  7065,  8504,  8541, 8561, 8562, 14052, 15003,
                                       15019, 15023, 15024, 15029, 15030, 15032, 15036};

std::string BuiltIn(std::uint32_t code)
{
    std::string text;
    EXPECT_TRUE(exc::GetBuiltInErrorText(code, text)) << code;
    return text;
}

TEST(GetSystemErrorText, ComesFromTheUsEnglishSystemTable)
{
    for (const std::uint32_t code : {2u, 5u, 32u, 87u, 1060u}) {
        SCOPED_TRACE(code);
        const std::string table = SystemTableText(code);
        ASSERT_FALSE(table.empty()) << "this system has no US English text for " << code;
        EXPECT_EQ(table, exc::GetSystemErrorText(code));
    }
}

TEST(GetSystemErrorText, UnknownCodesGetBoostsText)
{
    for (const std::uint32_t code : {65535u, 0x2000FFFFu, 12001u}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(SystemTableText(code).empty());
        EXPECT_EQ("Unknown error (" + std::to_string(static_cast<int>(code)) + ")", exc::GetSystemErrorText(code));
    }
}

TEST(GetSystemErrorText, KeepsTheLastWin32Error)
{
    // Only meaningful if a failed lookup really changes the last error.
    ::SetLastError(1234);
    ASSERT_TRUE(SystemTableText(65535).empty());
    ASSERT_NE(1234u, ::GetLastError());

    for (const std::uint32_t code : {65535u, 2u, 193u, 12002u}) {
        SCOPED_TRACE(code);
        ::SetLastError(1234);
        exc::GetSystemErrorText(code);
        EXPECT_EQ(1234u, ::GetLastError());
    }
}

TEST(GetBuiltInErrorText, KnowsSeventyThreeCodesWithSixtyThreeTextsFreeOfInserts)
{
    EXPECT_EQ(73u, sizeof(kBuiltInCodes) / sizeof(kBuiltInCodes[0]));
    std::set<std::string> texts;
    for (const std::uint32_t code : kBuiltInCodes) {
        SCOPED_TRACE(code);
        const std::string text = BuiltIn(code);
        texts.insert(text);
        EXPECT_EQ(std::string::npos, text.find('%')) << text;
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(EndsWith(text, ".") || EndsWith(text, "}") || EndsWith(text, "?")) << text;
        EXPECT_EQ(text, exc::GetSystemErrorText(code));
        EXPECT_EQ(text, exc::GetWin32ErrorText(code));
    }
    EXPECT_EQ(63u, texts.size());
}

TEST(GetBuiltInErrorText, TellingRows)
{
    const std::pair<std::uint32_t, const char*> rows[] = {
        {34, "The wrong diskette is in the drive."},
        {106, "Insert the diskette for drive."},
        {191, "Cannot run the application in Win32 mode."},
        {193, "The application is not a valid Win32 application."},
        {317, "The system cannot find message text for message in the message file."},
        {706,
         "{Machine Type Mismatch} The image file is valid, but is for a machine type other than the current "
         "machine."},
        {720,
         "{Machine Type Mismatch} The image file is valid, but is for a machine type other than the current "
         "machine."},
        {712, "Checking file system."},
        {713, "{Fatal Application Exit}."},
        {716, "{Service Notification}"},
        {718, "Application popup."},
        {782, "{System Power State Transition}."},
        {783, "{System Power State Complex Transition}."},
        {14052, "Manifest Parse Error."},
        {15019, "A syntax error occurred."},
        {15032, "The event definition could not be found."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.second, BuiltIn(row.first)) << row.first;
    for (const std::uint32_t code : {182u, 188u, 189u, 190u, 192u, 194u, 195u, 198u, 201u, 202u})
        EXPECT_EQ("The operating system cannot run the application.", BuiltIn(code)) << code;
}

TEST(GetBuiltInErrorText, OtherCodesAreNotInTheTable)
{
    for (const std::uint32_t code : {0u, 2u, 33u, 181u, 196u, 719u, 1285u, 12002u, 15037u, 0xFFFFFFFFu}) {
        std::string text = "untouched";
        EXPECT_FALSE(exc::GetBuiltInErrorText(code, text)) << code;
        EXPECT_EQ("untouched", text);
    }
}

TEST(GetSystemErrorText, BuiltInTextWinsOverASystemTextWithInserts)
{
    const std::string system = SystemTableText(193);
    if (!system.empty()) {
        EXPECT_NE(std::string::npos, system.find("%1")) << "the table's own text: " << system;
    }
    EXPECT_EQ("The application is not a valid Win32 application.", exc::GetWin32ErrorText(193));
    EXPECT_EQ("The application is not a valid Win32 application.", exc::win_sys_exc_t(193).GetParts()[0].text);
}

// The wininet step must never load the library itself: the text appears only
// once something else in the process has loaded it. One test, so the order of
// the two halves cannot be shuffled apart.
TEST(GetSystemErrorText, InternetCodesNeedAnAlreadyLoadedWininet)
{
    ASSERT_EQ(nullptr, ::GetModuleHandleW(L"wininet.dll")) << "something in this test program loaded wininet.dll";
    EXPECT_EQ("Unknown error (12002)", exc::GetSystemErrorText(12002));
    EXPECT_EQ(BoostText(12002), exc::GetSystemErrorText(12002));
    EXPECT_EQ(nullptr, ::GetModuleHandleW(L"wininet.dll"));

    const HMODULE wininet = ::LoadLibraryW(L"wininet.dll");
    ASSERT_NE(nullptr, wininet);
    const std::string internet = FormatMessageText(FORMAT_MESSAGE_FROM_HMODULE, wininet, 12002, 0);
    ASSERT_FALSE(internet.empty());
    EXPECT_EQ(internet, exc::GetSystemErrorText(12002));
    EXPECT_EQ(WithoutCrLf(internet), exc::GetWin32ErrorText(12002));
    EXPECT_EQ(WithoutCrLf(internet), exc::win_sys_exc_t(12002).GetParts()[0].text);
    // A code in the range that wininet has no text for still ends at Boost.
    ASSERT_TRUE(FormatMessageText(FORMAT_MESSAGE_FROM_HMODULE, wininet, 12001, 0).empty());
    EXPECT_EQ(BoostText(12001), exc::GetSystemErrorText(12001));
    ::FreeLibrary(wininet);
}

TEST(GetWin32ErrorText, NoTextEndsInALineBreak)
{
    const HMODULE wininet = ::LoadLibraryW(L"wininet.dll");
    int checked = 0;
    for (std::uint32_t code = 0; code <= 16000; ++code) {
        const std::string system = exc::GetSystemErrorText(code);
        const std::string text = exc::GetWin32ErrorText(code);
        ASSERT_FALSE(text.empty()) << code;
        ASSERT_EQ(WithoutCrLf(system), text) << code;
        // Only a text that the system ends with two line breaks keeps one.
        if (!EndsWith(system, "\r\n\r\n")) {
            ASSERT_FALSE(EndsWith(text, "\n") || EndsWith(text, "\r")) << code << ": " << text;
        }
        ++checked;
    }
    EXPECT_EQ(16001, checked);
    if (wininet)
        ::FreeLibrary(wininet);
}

TEST(GetWin32ErrorText, RemovesOneFinalLineBreakOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Access denied.\r\n", "Access denied."},
        {"Two breaks.\r\n\r\n", "Two breaks.\r\n"},
        {"Line one.\r\nLine two.\r\n", "Line one.\r\nLine two."},
        {"No break.", "No break."},
        {"Bare newline.\n", "Bare newline.\n"},
        {"Reversed.\n\r", "Reversed.\n\r"},
        {"Carriage return.\r", "Carriage return.\r"},
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, exc::detail::WithoutFinalLineBreak(c.first)) << c.first;
}

TEST(WinSysExc, WhatIsSystemTextMessageAndErrorCode)
{
    const exc::win_sys_exc_t e("M", 2);
    EXPECT_EQ(WithoutCrLf(SystemTableText(2)) + "\nM\n--tr:Error code: 0x00000002", e.what());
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
        const std::string system = WithoutCrLf(ExpectedSystemText(code));
        EXPECT_EQ((std::vector<exc::message_part_t>{Message(system), Message(std::get<1>(c)), Trace(std::get<2>(c))}),
                  e.GetParts());
        EXPECT_EQ(system + "\n" + std::get<1>(c) + "\n--tr:" + std::get<2>(c), e.what());
        EXPECT_EQ(code, e.GetCode());
    }
}

TEST(WinSysExc, FromACodeAloneHasNoMessagePart)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {5, "Error code: 0x00000005"},
        {193, "Error code: 0x000000c1"},
        {65535, "Error code: 0x0000ffff"},
    };
    for (const auto& c : cases) {
        const exc::win_sys_exc_t e(c.first);
        EXPECT_EQ((std::vector<exc::message_part_t>{Message(exc::GetWin32ErrorText(c.first)), Trace(c.second)}),
                  e.GetParts())
            << c.first;
        EXPECT_EQ(c.first, e.GetCode());
    }
}

TEST(WinSysExc, FormatsTheMessageFromOneToThreeArguments)
{
    const std::string text5 = exc::GetWin32ErrorText(5);
    const auto parts = [&](const std::string& message) {
        return std::vector<exc::message_part_t>{Message(text5), Message(message), Trace("Error code: 0x00000005")};
    };
    EXPECT_EQ(parts("Failed to open [a]."), exc::win_sys_exc_t("Failed to open [%1].", "a", 5).GetParts());
    EXPECT_EQ(parts("a then b"), exc::win_sys_exc_t("{} then {}", "a", "b", 5).GetParts());
    EXPECT_EQ(parts("c b a"), exc::win_sys_exc_t("%3 %2 %1", "a", "b", "c", 5).GetParts());
    EXPECT_EQ(parts("No placeholder. Skipped arguments: [x];"),
              exc::win_sys_exc_t("No placeholder", "x", 5).GetParts());
    EXPECT_EQ(5u, exc::win_sys_exc_t("%1 %2 %3", "a", "b", "c", 5).GetCode());
}

TEST(WinSysExc, ConstructorsKeepTheLastWin32Error)
{
    // 65535 has no text anywhere, so its lookup fails inside the constructor.
    const std::function<void()> builders[] = {
        [] { exc::win_sys_exc_t e(65535); },
        [] { exc::win_sys_exc_t e("m", 65535); },
        [] { exc::win_sys_exc_t e("%1", "a", 65535); },
        [] { exc::win_sys_exc_t e("%1%2", "a", "b", 65535); },
        [] { exc::win_sys_exc_t e("%1%2%3", "a", "b", "c", 65535); },
    };
    for (const auto& build : builders) {
        ::SetLastError(1234);
        build();
        EXPECT_EQ(1234u, ::GetLastError());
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

}  // namespace

namespace {

std::string SystemMessageUtf8(std::uint32_t code, HMODULE module = nullptr,
                              exc::message_lines_t lines = exc::message_lines_t::kAsStored)
{
    const std::wstring text = exc::SystemMessageText(code, module, lines);
    return ToUtf8(text.c_str(), static_cast<DWORD>(text.size()));
}

}  // namespace

// The texts that name resolution, NT status and socket errors show: the
// user's default language, line breaks as asked.
TEST(SystemMessageText, IsTheSystemsTextInTheDefaultLanguage)
{
    const DWORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
    const DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    for (const std::uint32_t code : {5u, 34u, 10061u, 11001u, 0x80070005u}) {
        const std::string stored = FormatMessageText(flags, nullptr, code, language);
        ASSERT_FALSE(stored.empty()) << code;
        EXPECT_EQ(stored, SystemMessageUtf8(code)) << code;
        EXPECT_EQ(FormatMessageText(flags | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, code, language),
                  SystemMessageUtf8(code, nullptr, exc::message_lines_t::kMaxWidth))
            << code;
    }
    EXPECT_TRUE(EndsWith(SystemMessageUtf8(5), "\r\n"));
    EXPECT_EQ(std::string::npos, SystemMessageUtf8(5, nullptr, exc::message_lines_t::kMaxWidth).find('\n'));
    EXPECT_TRUE(exc::SystemMessageText(0xA0BC0DE0u).empty());
}

TEST(SystemMessageText, AModuleIsAskedBeforeTheSystem)
{
    const HMODULE wininet = ::LoadLibraryW(L"wininet.dll");
    ASSERT_NE(nullptr, wininet);
    const std::string internet =
        FormatMessageText(FORMAT_MESSAGE_FROM_HMODULE, wininet, 12002, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
    EXPECT_FALSE(internet.empty());
    EXPECT_EQ(internet, SystemMessageUtf8(12002, wininet));
    EXPECT_TRUE(exc::SystemMessageText(12002).empty());
    EXPECT_EQ(SystemMessageUtf8(5), SystemMessageUtf8(5, wininet));
    ::FreeLibrary(wininet);
}
