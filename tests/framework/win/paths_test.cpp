#include "framework/win/paths.h"
#include "framework/win/unc_path.h"
#include "framework/win/utf_string.h"

#include "framework/exc/exc_base.h"
#include "support/exception_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

TEST(IsUncPath, RecognisesServerPathsAndTheLongUncForm)
{
    struct Case {
        const wchar_t* path;
        bool unc;
    };
    const Case cases[] = {
        {L"\\\\srv\\share\\a.txt", true}, {L"\\\\srv", true},         {L"\\\\?\\UNC\\srv\\share", true},
        {L"\\\\?\\unc\\srv\\share", true}, {L"\\\\?\\UNC", true},       {L"\\\\?\\C:\\data", false},
        {L"\\\\.\\pipe\\x", true},          {L"C:\\data", false},       {L"\\data", false},
        {L"//srv/share", false},            {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.unc, fs::IsUncPath(c.path)) << ::testing::PrintToString(std::wstring(c.path));
}

TEST(CUncPath, SplitsServerAndShare)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* server;
        const wchar_t* share;  // null: none
        const wchar_t* root;
    };
    const Case cases[] = {
        {L"\\\\srv\\share\\dir\\file.txt", L"srv", L"share", L"\\\\srv\\share"},
        {L"\\\\?\\UNC\\srv\\share", L"srv", L"share", L"\\\\srv\\share"},
        {L"\\\\?\\unc\\srv/share/x", L"srv", L"share", L"\\\\srv\\share"},
        {L"\\\\srv", L"srv", nullptr, L"\\\\srv"},
        {L"\\\\srv\\\\share", L"srv", L"", L"\\\\srv\\"},
        {L"\\\\srv/data", L"srv", L"data", L"\\\\srv\\data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.path)));
        const auto parsed = win::net::CUncPath::Parse(c.path);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(c.server, parsed->server);
        EXPECT_EQ(c.share != nullptr, parsed->share.has_value());
        EXPECT_EQ(c.share ? c.share : L"", parsed->share.value_or(std::wstring()));
        EXPECT_EQ(c.root, parsed->root);
    }
    EXPECT_FALSE(win::net::CUncPath::Parse(L"C:\\data\\x"));
    EXPECT_FALSE(win::net::CUncPath::Parse(L"\\\\?\\C:\\data"));
}

TEST(CUtfString, ConvertsTheMissingFormOnFirstUse)
{
    const util::CUtfString fromWide(std::wstring(L"C:\\d\u00e4ta\\\u65e5.log"));
    EXPECT_EQ("C:\\d\xC3\xA4ta\\\xE6\x97\xA5.log", fromWide.GetUtf8());
    EXPECT_EQ(&fromWide.GetUtf8(), &fromWide.GetUtf8());

    const util::CUtfString fromNarrow("\\\\srv\\\xC3\xA4");
    EXPECT_EQ(L"\\\\srv\\\u00e4", fromNarrow.GetUtf16());
    EXPECT_EQ("\\\\srv\\\xC3\xA4", fromNarrow.GetUtf8());
}

TEST(CUtfString, EmptyHolderFailsWithTheGetterTrace)
{
    const util::CUtfString empty;
    const auto missing = test::ThrownBy<exc::runtime_exc_t>([&] { empty.GetUtf8(); });
    EXPECT_THAT(test::PartTexts(missing), ElementsAre("Attempted to access the value of an uninitialized optional object.",
                                                      "Failed to get Utf8 string."));
    EXPECT_EQ(test::Trace("Failed to get Utf16 string."),
              test::ThrownBy<exc::runtime_exc_t>([&] { empty.GetUtf16(); }).GetParts().back());
}

}  // namespace
