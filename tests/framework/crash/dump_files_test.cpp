// Names and ageing of the dumps written inside the crashed process.

#include "framework/crash/dump_files.h"

#include "crash_test_support.h"

#include "support/held_file.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using crash::win32::dump_entry_t;
using crash::win32::GetNextDumpPath;
using crash_test::LogTexts;
using crash_test::MinutesAgo;
using crash_test::Narrow;
using test::scratch_folder_t;

// Dumps QM_crash_0 to QM_crash_<count - 1>, the higher the number the newer,
// except that `oldest` are older than all others, the first the oldest.
void PutDumps(const scratch_folder_t& folder, unsigned count, const std::vector<unsigned>& oldest = {})
{
    // A dump listed in oldest at index k is 10000 - k minutes old, and any other dump i is 1000 -
    // i minutes old. For count 25 and oldest {5, 2, ...} that makes QM_crash_5 10000 minutes old,
    // QM_crash_2 9999, QM_crash_0 1000 and QM_crash_24 976.
    for (unsigned i = 0; i < count; ++i) {
        const auto at = std::find(oldest.begin(), oldest.end(), i);
        const unsigned age = at != oldest.end() ? 10000 - static_cast<unsigned>(at - oldest.begin()) : 1000 - i;
        const FILETIME time = MinutesAgo(age);
        folder.PutFile(crash::win32::MakeDumpName(L"QM", i, L"mdmp"), "dump", &time);
    }
}

// Keeps only the deletion lines, those that begin with "Dump ["; rfind from position 0 is a prefix
// test.
std::vector<std::string> DeletedLines(const std::vector<std::string>& texts)
{
    std::vector<std::string> deleted;
    for (const std::string& text : texts)
        if (text.rfind("Dump [", 0) == 0)
            deleted.push_back(text);
    return deleted;
}

// 25 dumps must shrink to 19 so that the next one makes 20. The six in oldest go, oldest first,
// and of the freed numbers 2 is the lowest. The returned path is only a name, and no file is
// created for it.
TEST(DumpFiles, OldestGoUntilRoomForOneAndTheLowestFreeNumberIsTaken)
{
    const scratch_folder_t folder;
    const std::vector<unsigned> oldest = {5, 2, 11, 17, 8, 20};
    PutDumps(folder, 25, oldest);
    test::LogCapture capture;

    const std::wstring path = GetNextDumpPath(L"QM", folder.Path(), L"mdmp");

    EXPECT_EQ(folder.Join(L"QM_crash_2.mdmp"), path);
    std::vector<std::string> expected;
    for (const unsigned i : oldest)
        expected.push_back("Dump [" + Narrow(folder.Join(crash::win32::MakeDumpName(L"QM", i, L"mdmp"))) +
                           "] deleted.");
    EXPECT_EQ(expected, DeletedLines(LogTexts(capture.Lines())));
    EXPECT_EQ(19u, folder.FileNames().size());
    EXPECT_FALSE(test::FileExists(path));
}

// Numbers 0 to 18 are taken and nineteen dumps are below the limit of twenty, so nothing is
// deleted and 19 comes next.
TEST(DumpFiles, NineteenDumpsLeaveRoomForTheTwentieth)
{
    const scratch_folder_t folder;
    PutDumps(folder, 19);
    test::LogCapture capture;
    EXPECT_EQ(folder.Join(L"QM_crash_19.mdmp"), GetNextDumpPath(L"QM", folder.Path(), L"mdmp"));
    EXPECT_TRUE(DeletedLines(LogTexts(capture.Lines())).empty());
    EXPECT_EQ(19u, folder.FileNames().size());
}

TEST(DumpFiles, OnlyFilesOfTheNameAndExtensionCount)
{
    const scratch_folder_t folder;
    PutDumps(folder, 19);
    const FILETIME ancient = MinutesAgo(100000);
    // The dump program's files begin with the same text and count too.
    folder.PutFile(L"QM_crash__1234_5678_133456789012345678.mdmp", "dump", &ancient);
    folder.PutFile(L"QM_crash_19.log", "report", &ancient);
    folder.PutFile(L"Other_crash_19.mdmp", "dump", &ancient);

    // With the oddly named file counted there are twenty matching dumps, so one must go. Being the
    // oldest, that file goes rather than QM_crash_0. The .log and Other_ files are neither counted
    // nor touched.
    EXPECT_EQ(folder.Join(L"QM_crash_19.mdmp"), GetNextDumpPath(L"QM", folder.Path(), L"mdmp"));
    EXPECT_FALSE(test::FileExists(folder.Join(L"QM_crash__1234_5678_133456789012345678.mdmp")));
    EXPECT_TRUE(test::FileExists(folder.Join(L"QM_crash_19.log")));
    EXPECT_TRUE(test::FileExists(folder.Join(L"Other_crash_19.mdmp")));
    EXPECT_TRUE(test::FileExists(folder.Join(L"QM_crash_0.mdmp")));
}

TEST(DumpFiles, ADumpThatCannotBeDeletedStaysAndTheNextOldestGoes)
{
    const scratch_folder_t folder;
    PutDumps(folder, 20, {7});
    // held_file_t keeps QM_crash_7 open, so deleting it fails. That failure is logged as an error,
    // and the next oldest dump, QM_crash_0 at 1000 minutes, is deleted instead, which frees number
    // 0 for the new dump.
    const test::held_file_t held(folder.Join(L"QM_crash_7.mdmp"));
    test::LogCapture capture;

    EXPECT_EQ(folder.Join(L"QM_crash_0.mdmp"), GetNextDumpPath(L"QM", folder.Path(), L"mdmp"));
    const auto texts = LogTexts(capture.Lines());
    EXPECT_TRUE(crash_test::Contains(texts, "ERR |Old dump cannot be removed. Dump path: [" +
                                                Narrow(folder.Join(L"QM_crash_7.mdmp")) + "]."));
    EXPECT_EQ(std::vector<std::string>{"Dump [" + Narrow(folder.Join(L"QM_crash_0.mdmp")) + "] deleted."},
              DeletedLines(texts));
}

TEST(DumpFiles, TwentyDumpsThatStayEndTheDump)
{
    const scratch_folder_t folder;
    PutDumps(folder, 20);
    // Every one of the twenty dumps is held open, so none can be deleted and the count cannot drop
    // below the limit.
    std::vector<std::unique_ptr<test::held_file_t>> held;
    for (const std::wstring& name : folder.FileNames())
        held.emplace_back(new test::held_file_t(folder.Join(name)));

    try {
        GetNextDumpPath(L"QM", folder.Path(), L"mdmp");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // The clean-up error and the naming error must both appear in the one what() text.
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Cannot cleanup out of date dumps. There are [20] dumps stored. "
                                                   "Maximum allowed dumps number: [20]."));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Cannot define the name of the next crash dump. Dumps folder: [" +
                                                   Narrow(folder.Path()) + "]."));
    }
}

TEST(DumpFiles, NamesCompareWithoutCaseAndAllNumbersTakenIsAnError)
{
    // Names are matched without regard to case, so the mixed-case name still takes number 0 and 2
    // is the lowest free one.
    std::vector<dump_entry_t> dumps = {{1, L"qm_CRASH_0.MDMP"}, {2, L"QM_crash_1.mdmp"}};
    EXPECT_EQ(L"QM_crash_2.mdmp", crash::win32::ChooseDumpName(L"QM", L"mdmp", dumps));
    dumps.clear();
    // Once every number below kDumpIdentifiers is taken, no name can be chosen and ChooseDumpName
    // throws.
    for (unsigned i = 0; i < crash::win32::kDumpIdentifiers; ++i)
        dumps.push_back({i, crash::win32::MakeDumpName(L"QM", i, L"mdmp")});
    try {
        crash::win32::ChooseDumpName(L"QM", L"mdmp", dumps);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("All dump identifiers are reserved."));
    }
}

TEST(DumpFiles, CreatesTheFolderWithItsParents)
{
    const scratch_folder_t folder;
    const std::wstring dumps = folder.Join(L"a\\b\\dumps");
    // Neither a nor b exists yet. All three levels are created, and numbering starts at 0 with the
    // given extension.
    EXPECT_EQ(dumps + L"\\QM_crash_0.log", GetNextDumpPath(L"QM", dumps, L"log"));
    const DWORD attributes = ::GetFileAttributesW(dumps.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace
