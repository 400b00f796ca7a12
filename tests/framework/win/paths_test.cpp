/*
 * Tests the text-only path helpers in fs, CUncPath parsing and CUtfString. The helpers cover UNC
 * classification, splitting at the last separator of either kind, joining and combining,
 * extensions, long-path prefixes, wildcards, share roots and path containment. CUtfString stores
 * one encoding and converts to the other on demand. Most tests are tables, and each failure prints
 * the path that caused it.
 */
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
    // Device paths starting with "\\.\" and the long UNC prefix in either case count as UNC. A
    // long drive path does not, and neither do forward slashes.
    const Case cases[] = {
        {L"\\\\srv\\share\\a.txt", true},  {L"\\\\srv", true},    {L"\\\\?\\UNC\\srv\\share", true},
        {L"\\\\?\\unc\\srv\\share", true}, {L"\\\\?\\UNC", true}, {L"\\\\?\\C:\\data", false},
        {L"\\\\.\\pipe\\x", true},         {L"C:\\data", false},  {L"\\data", false},
        {L"//srv/share", false},           {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.unc, fs::IsUncPath(c.path)) << ::testing::PrintToString(std::wstring(c.path));
}

TEST(PathText, SplitsAtTheLastSeparatorOfEitherKind)
{
    struct Case {
        const wchar_t* path;
        std::size_t separator;
        const wchar_t* folder;
        const wchar_t* name;
    };
    // Separator positions are zero-based: in "C:\logs\a.log" the backslash after "logs" is at 7,
    // and in "C:\logs/sub/a.log" the final '/' is at 11. A trailing separator gives an empty name.
    // With no separator the result is npos and the folder is empty.
    const Case cases[] = {
        {L"C:\\logs\\a.log", 7, L"C:\\logs", L"a.log"},
        {L"C:\\logs/sub/a.log", 11, L"C:\\logs/sub", L"a.log"},
        {L"C:\\logs\\", 7, L"C:\\logs", L""},
        {L"a.log", std::wstring::npos, L"", L"a.log"},
        {L"", std::wstring::npos, L"", L""},
        {L"\\a", 0, L"", L"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(c.separator, fs::FindLastSeparator(std::wstring(c.path)));
        EXPECT_EQ(c.folder, fs::GetParentPath(c.path));
        EXPECT_EQ(c.name, fs::GetFileName(c.path));
    }
    std::string folder = "old", name = "old";
    // Both outputs are overwritten, and the narrow overloads behave like the wide ones.
    fs::SplitFolderAndName(std::string("C:/x/y.txt"), folder, name);
    EXPECT_EQ("C:/x", folder);
    EXPECT_EQ("y.txt", name);
    EXPECT_EQ(std::string::npos, fs::FindLastSeparator(std::string("y.txt")));
}

TEST(PathText, JoinsCombinesAndExtends)
{
    // An existing trailing separator of either kind is kept instead of adding another. An empty
    // base returns the child alone.
    EXPECT_EQ(L"C:\\a/b", fs::JoinPath(std::wstring(L"C:\\a/"), L"b", L"\\"));
    EXPECT_EQ(L"C:\\a\\b", fs::JoinPath(std::wstring(L"C:\\a"), L"b", L"\\"));
    EXPECT_EQ(L"b", fs::JoinPath(std::wstring(), L"b", L"\\"));
    EXPECT_EQ("C:/a/b", fs::JoinPath(std::string("C:/a"), "b", "/"));

    // One trailing separator is trimmed from each side before a backslash joins them. That is why
    // "C:\a//" keeps one '/' and "\" plus "\" gives "". An empty side returns the other side, and
    // a bare drive gets a backslash before "*".
    const std::pair<std::pair<const wchar_t*, const wchar_t*>, const wchar_t*> combined[] = {
        {{L"C:\\a\\", L"b\\"}, L"C:\\a\\b"}, {{L"", L"x"}, L"x"},       {{L"C:\\a", L""}, L"C:\\a"},
        {{L"C:\\a//", L"b"}, L"C:\\a/\\b"},  {{L"C:", L"*"}, L"C:\\*"}, {{L"\\", L"\\"}, L""},
    };
    for (const auto& c : combined)
        EXPECT_EQ(c.second, fs::CombinePath(c.first.first, c.first.second))
            << ::testing::PrintToString(std::wstring(c.first.first));

    // The dot is added only when the extension lacks it. An empty extension changes nothing, and
    // an existing extension is kept, so ".gz" follows ".log".
    EXPECT_EQ(L"x.log", fs::AppendExtension(std::wstring(L"x"), L"log"));
    EXPECT_EQ(L"x.log", fs::AppendExtension(std::wstring(L"x"), L".log"));
    EXPECT_EQ(L"x", fs::AppendExtension(std::wstring(L"x"), L""));
    EXPECT_EQ("x.log.gz", fs::AppendExtension(std::string("x.log"), ".gz"));

    EXPECT_EQ(L"C:\\a", fs::RemoveTrailingSeparator(L"C:\\a\\"));
    // Only one trailing separator is removed.
    EXPECT_EQ(L"C:\\a\\", fs::RemoveTrailingSeparator(L"C:\\a\\\\"));
    EXPECT_EQ(L"", fs::RemoveTrailingSeparator(L""));

    std::vector<std::wstring> parts{L"stale"};
    // The old contents are replaced. Both separator kinds split, and empty pieces from runs of
    // separators are skipped, so the long-path markers come out as ordinary components.
    fs::SplitPathComponents(L"\\\\?\\UNC\\srv//share\\", parts);
    EXPECT_THAT(parts, ElementsAre(L"?", L"UNC", L"srv", L"share"));
}

TEST(PathText, RecognisesShareRootsAndFoldersAbovePaths)
{
    // A share root is exactly a server and a share, with an optional trailing separator. Here the
    // long form counts only with uppercase "UNC", although IsUncPath accepts either case.
    const std::pair<const wchar_t*, bool> roots[] = {
        {L"\\\\srv\\share", true},
        {L"\\\\srv\\share\\", true},
        {L"\\\\?\\UNC\\srv\\share", true},
        {L"\\\\srv\\share\\a", false},
        {L"\\\\srv", false},
        {L"\\\\?\\unc\\srv\\share", false},
        {L"C:\\a", false},
        {L"//srv/share", false},
    };
    for (const auto& c : roots)
        EXPECT_EQ(c.second, fs::IsUncShareRoot(c.first)) << ::testing::PrintToString(std::wstring(c.first));

    struct Under {
        const wchar_t* path;
        const wchar_t* folder;
        bool under;
    };
    // Containment ignores case, treats '/' and '\' alike and ignores a trailing separator. It
    // matches whole components, so "logsX" is not under "logs", and a folder is not under its own
    // child.
    const Under cases[] = {
        {L"C:\\Logs\\App", L"c:\\logs", true}, {L"C:\\Logs", L"C:\\Logs\\App", false},
        {L"C:\\logs\\", L"C:\\LOGS", true},    {L"C:\\logsX\\a", L"C:\\logs", false},
        {L"C:/logs/a", L"C:\\logs\\", true},   {L"D:\\logs\\a", L"C:\\logs", false},
    };
    for (const Under& c : cases)
        EXPECT_EQ(c.under, fs::IsPathUnder(std::wstring(c.path), std::wstring(c.folder)))
            << ::testing::PrintToString(std::wstring(c.path)) << " under "
            << ::testing::PrintToString(std::wstring(c.folder));
    EXPECT_TRUE(fs::IsPathUnder(std::string("C:\\Logs\\x.log"), std::string("c:\\logs")));
}

TEST(PathText, LongPathForms)
{
    // Absolute drive and UNC paths get the long prefix with slashes turned into backslashes.
    // Already prefixed paths are only normalised. Relative, drive-relative, root-relative and bare
    // server paths get no prefix.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:/logs/a.log", L"\\\\?\\C:\\logs\\a.log"},
        {L"C:\\logs\\a.log", L"\\\\?\\C:\\logs\\a.log"},
        {L"\\\\srv\\share\\a", L"\\\\?\\UNC\\srv\\share\\a"},
        {L"//srv/share/a", L"\\\\?\\UNC\\srv\\share\\a"},
        {L"\\\\?\\C:/logs/a.log", L"\\\\?\\C:\\logs\\a.log"},
        {L"\\\\?\\UNC\\srv\\share", L"\\\\?\\UNC\\srv\\share"},
        {L"logs/a.log", L"logs\\a.log"},
        {L"C:logs\\a.log", L"C:logs\\a.log"},
        {L"\\logs\\a.log", L"\\logs\\a.log"},
        {L"\\\\srv", L"\\\\srv"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, fs::ToLongPath(c.first)) << ::testing::PrintToString(std::wstring(c.first));

    EXPECT_EQ(L"\\\\?\\UNC\\srv\\x", fs::AddLongPathPrefix(L"\\\\srv\\x"));
    EXPECT_EQ(L"\\\\?\\C:\\x", fs::AddLongPathPrefix(L"C:\\x"));
    EXPECT_EQ(L"C:", fs::GetRootName(L"C:\\x"));
    EXPECT_EQ(L"\\\\srv", fs::GetRootName(L"\\\\srv\\share"));
    EXPECT_EQ(L"", fs::GetRootName(L"\\x"));
}

TEST(PathText, WildcardsCountOnlyAfterTheLongPathPrefix)
{
    // A '?' inside the "\\?\" prefix is not a wildcard; only '*' or '?' after the prefix counts.
    EXPECT_TRUE(fs::HasWildcards(L"C:\\logs\\*.log"));
    EXPECT_TRUE(fs::HasWildcards(L"C:\\logs\\a?.log"));
    EXPECT_TRUE(fs::HasWildcards(L"\\\\?\\C:\\logs\\*"));
    EXPECT_FALSE(fs::HasWildcards(L"\\\\?\\C:\\logs\\a.log"));
    EXPECT_FALSE(fs::HasWildcards(L"C:\\logs\\a.log"));
}

TEST(CUncPath, SplitsServerAndShare)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* server;
        const wchar_t* share;  // null: none
        const wchar_t* root;
    };
    // Root is "\\server\share". The long forms in either case and forward slashes after the server
    // are accepted. A doubled separator gives a present but empty share and a root ending in a
    // backslash. A bare server has no share, and its root is the server alone.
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
    // Non-UNC input, including long drive paths, gives an empty result.
    EXPECT_FALSE(win::net::CUncPath::Parse(L"C:\\data\\x"));
    EXPECT_FALSE(win::net::CUncPath::Parse(L"\\\\?\\C:\\data"));
}

TEST(CUtfString, ConvertsTheMissingFormOnFirstUse)
{
    const util::CUtfString fromWide(std::wstring(L"C:\\d\u00e4ta\\\u65e5.log"));
    EXPECT_EQ("C:\\d\xC3\xA4ta\\\xE6\x97\xA5.log", fromWide.GetUtf8());
    // The converted form is cached: repeated calls return the same object.
    EXPECT_EQ(&fromWide.GetUtf8(), &fromWide.GetUtf8());

    const util::CUtfString fromNarrow("\\\\srv\\\xC3\xA4");
    EXPECT_EQ(L"\\\\srv\\\u00e4", fromNarrow.GetUtf16());
    EXPECT_EQ("\\\\srv\\\xC3\xA4", fromNarrow.GetUtf8());
}

TEST(CUtfString, EmptyHolderFailsWithTheGetterTrace)
{
    const util::CUtfString empty;
    // An empty holder throws from either getter. The optional-access error is wrapped with a trace
    // that names the getter.
    const auto missing = test::ThrownBy<exc::runtime_exc_t>([&] { empty.GetUtf8(); });
    EXPECT_THAT(test::PartTexts(missing),
                ElementsAre("Attempted to access the value of an uninitialized optional object.",
                            "Failed to get Utf8 string."));
    EXPECT_EQ(test::Trace("Failed to get Utf16 string."),
              test::ThrownBy<exc::runtime_exc_t>([&] { empty.GetUtf16(); }).GetParts().back());
}

}  // namespace
