/*
 * Tests log file naming, archive aging, size-based rotation, log path and folder handling, and
 * limits read from the registry. Files live in a scratch folder. held_file_t holds a file open
 * with limited sharing, so renames and deletes fail as they would with another reader.
 * recording_fs_t, installed through scoped_log_fs_api_t, records folder creation and reports
 * chosen paths as reparse points. Rotation tests grow a win_log_file_t with numbered "Message <n>"
 * lines, so MessageNumbers and IsUnbrokenRunTo can prove that no line is lost or repeated across
 * the log and its gzip archives. ProductKeyTest points the product registry key at a scratch key.
 */
#include "framework/logging/files/log_files.h"

#include "framework/logging/files/aged_files.h"
#include "framework/logging/files/log_fs.h"
#include "framework/logging/files/win_log_file.h"
#include "framework/logging/files/zip_writer.h"
#include "framework/logging/log.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/system/settings.h"
#include "support/exception_checks.h"
#include "support/gzip_file.h"
#include "support/held_file.h"
#include "support/scratch_folder.h"
#include "support/scratch_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <boost/make_shared.hpp>

#include <map>

namespace {

using ::testing::ElementsAre;

std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

// "_i" goes before a ".log" extension of any case, and that case is kept. Any other extension is
// kept and ".log" is appended, so trace.txt becomes trace.txt_4.log. No extension gives "_i.log",
// and a trailing dot gives "_i" with no extension.
TEST(LogNamesTest, NumberedLogNames)
{
    const struct {
        const char* path;
        unsigned i;
        const char* expected;
    } cases[] = {
        {"C:\\l\\Svc.ZorvoTools.log", 1, "C:\\l\\Svc.ZorvoTools_1.log"},
        {"C:\\l\\Svc.ZorvoTools.log", 999, "C:\\l\\Svc.ZorvoTools_999.log"},
        {"C:\\l\\Svc.ZorvoTools.LOG", 2, "C:\\l\\Svc.ZorvoTools_2.LOG"},
        {"C:\\l\\trace", 3, "C:\\l\\trace_3.log"},
        {"C:\\l\\trace.", 3, "C:\\l\\trace_3"},
        {"C:\\l\\trace.txt", 4, "C:\\l\\trace.txt_4.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, logging::BuildNumberedLogName(c.path, c.i)) << c.path;
}

// k = 0 returns the name unchanged. A name ending in the extension, in any case, gets ".k" before
// the extension, which is written as given, in lowercase. Any other name just gets ".k" appended.
TEST(LogNamesTest, AgedArchiveNames)
{
    const struct {
        const char* name;
        const char* extension;
        unsigned k;
        const char* expected;
    } cases[] = {
        {"Svc.ZorvoTools.log.gz", ".log.gz", 0, "Svc.ZorvoTools.log.gz"},
        {"Svc.ZorvoTools.log.gz", ".log.gz", 1, "Svc.ZorvoTools.1.log.gz"},
        {"Svc.ZorvoTools.LOG.GZ", ".log.gz", 10, "Svc.ZorvoTools.10.log.gz"},
        {"plain", ".log.gz", 2, "plain.2"},
        {"dot.", ".log.gz", 2, "dot.2"},
        {"a.gz", ".log.gz", 3, "a.gz.3"},
        {"a.txt", ".log.gz", 3, "a.txt.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, fs::BuildAgedFileName(c.name, c.extension, c.k)) << c.name << " " << c.k;
}

class AgeFilesTest : public ::testing::Test {
protected:
    // Each file holds its own name as content, so Contents shows where every file ended up.
    void Put(const std::wstring& name) { folder_.WriteFile(name, Utf8(name)); }
    std::map<std::wstring, std::string> Contents() const
    {
        std::map<std::wstring, std::string> contents;
        for (const std::wstring& name : folder_.FileNames())
            contents[name] = test::ReadFileBytes(folder_.Join(name));
        return contents;
    }

    test::scratch_folder_t folder_;
    // archive_ is built from folder_, which works because members are initialized in declaration
    // order and folder_ comes first.
    std::string archive_ = Utf8(folder_.Join(L"Svc.ZorvoTools.log.gz"));
};

// With a limit of 2, .1 moves to .2 and the base archive moves to .1. The old .2 is gone, and the
// base name is left free for the next archive.
TEST_F(AgeFilesTest, EachArchiveMovesUpAndTheOldestGoes)
{
    Put(L"Svc.ZorvoTools.log.gz");
    Put(L"Svc.ZorvoTools.1.log.gz");
    Put(L"Svc.ZorvoTools.2.log.gz");
    fs::AgeFiles(archive_, ".log.gz", 2);
    const std::map<std::wstring, std::string> expected = {
        {L"Svc.ZorvoTools.1.log.gz", "Svc.ZorvoTools.log.gz"},
        {L"Svc.ZorvoTools.2.log.gz", "Svc.ZorvoTools.1.log.gz"},
    };
    EXPECT_EQ(expected, Contents());
}

TEST_F(AgeFilesTest, AHeldArchiveStopsAgingBeforeAnythingChanges)
{
    // Each of the three archives is held in turn. Aging must throw and leave every file as it was,
    // so no rename happens while any one of them cannot move.
    for (const wchar_t* heldName : {L"Svc.ZorvoTools.log.gz", L"Svc.ZorvoTools.1.log.gz", L"Svc.ZorvoTools.2.log.gz"}) {
        SCOPED_TRACE(Utf8(heldName));
        Put(L"Svc.ZorvoTools.log.gz");
        Put(L"Svc.ZorvoTools.1.log.gz");
        Put(L"Svc.ZorvoTools.2.log.gz");
        const auto before = Contents();
        // A reader that does not share deletion, as an archive viewer would.
        const test::held_file_t reader(folder_.Join(heldName), FILE_SHARE_READ);
        const auto e = test::ThrownBy<exc::exc_base_t>([&] { fs::AgeFiles(archive_, ".log.gz", 2); });
        // The message names the archive path, the extension and the ages limit.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("Cannot age file. File path: [" + archive_ +
                                                                "]. Extension: [.log.gz]. Ages limit: [2]."));
        EXPECT_EQ(before, Contents());
    }
}

// The numbers of the "Message <n>" lines, in order.
std::vector<unsigned> MessageNumbers(const std::string& text)
{
    std::vector<unsigned> numbers;
    // Each match starts the next search one character on. stoul reads the digits after the 8
    // characters of "Message " and stops at the line end, so "Message 12\r\n" gives 12. stoul
    // throws if no digit follows.
    for (std::size_t at = text.find("Message "); at != std::string::npos; at = text.find("Message ", at + 1))
        numbers.push_back(static_cast<unsigned>(std::stoul(text.substr(at + 8))));
    return numbers;
}

// True when the numbers run without a gap up to `last`.
::testing::AssertionResult IsUnbrokenRunTo(const std::vector<unsigned>& numbers, unsigned last)
{
    // An empty list fails. Each number must be one more than the one before, and the last must
    // equal last. For example, {3,4,6} fails with "gap after 4", and a repeat such as 4,4 fails
    // the same way.
    if (numbers.empty())
        return ::testing::AssertionFailure() << "no messages";
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] != numbers[i - 1] + 1)
            return ::testing::AssertionFailure() << "gap after " << numbers[i - 1];
    }
    if (numbers.back() != last)
        return ::testing::AssertionFailure() << "ends with " << numbers.back();
    return ::testing::AssertionSuccess();
}

class LogFilesTest : public ::testing::Test {
protected:
    using receiver_t = logging::receiver::log_file_t;

    std::string LogPath() const { return Utf8(folder_.Join(L"Svc.ZorvoTools.log")); }
    std::wstring Archive(const wchar_t* name) const { return folder_.Join(name); }
    // Appends numbered lines until the file holds at least `size` bytes.
    void Grow(receiver_t& log, std::size_t size)
    {
        // Stops at the first size at or above the target, so the file may pass it by part of a
        // line. written_ keeps counting across calls and rotations, giving one numbered run for
        // the whole test.
        while (log.GetSize() < size)
            log.Write("Message " + std::to_string(++written_) + "\r\n");
    }
    test::scratch_folder_t folder_;
    unsigned written_ = 0;
};

// With the base name held, the log opens _1. With _1 then held by another handle and _2 held too,
// the next open skips to _3. Names that cannot be opened are passed over in number order.
TEST_F(LogFilesTest, AHeldLogMovesToTheNextNumberedName)
{
    const test::held_file_t first(folder_.Join(L"Svc.ZorvoTools.log"));
    auto log = logging::OpenLogFileWithVariants(LogPath());
    EXPECT_EQ(Utf8(folder_.Join(L"Svc.ZorvoTools_1.log")), log->GetPath());
    const test::held_file_t second(folder_.Join(L"Svc.ZorvoTools_2.log"));
    log.reset();
    const test::held_file_t firstVariant(folder_.Join(L"Svc.ZorvoTools_1.log"));
    EXPECT_EQ(Utf8(folder_.Join(L"Svc.ZorvoTools_3.log")), logging::OpenLogFileWithVariants(LogPath())->GetPath());
}

// A file of 5000 bytes is not rotated under a 1000000 limit, and a limit of 0 never rotates. Only
// the log file exists afterwards.
TEST_F(LogFilesTest, RotationBelowTheLimitOrWithoutLimitDoesNothing)
{
    win::win_log_file_t log(LogPath());
    Grow(log, 5000);
    EXPECT_FALSE(logging::RotateIfTooLarge(log, {1000000, 2}));
    EXPECT_FALSE(logging::RotateIfTooLarge(log, {0, 2}));
    EXPECT_THAT(folder_.FileNames(), ElementsAre(L"Svc.ZorvoTools.log"));
}

// Each of five rotations, at limit 4096 with count 2, must empty the log and leave its exact
// former bytes in the base gzip archive. Afterwards the base archive plus .1 and .2 remain, which
// is count + 1 archives. Joined oldest first, they must run unbroken up to the last line written,
// though earlier lines have aged out.
TEST_F(LogFilesTest, RotationsKeepCountPlusOneArchivesOfAnUnbrokenRun)
{
    win::win_log_file_t log(LogPath());
    std::string all;
    for (int rotation = 0; rotation < 5; ++rotation) {
        Grow(log, 4096);
        all = test::ReadFileBytes(folder_.Join(L"Svc.ZorvoTools.log"));
        ASSERT_TRUE(logging::RotateIfTooLarge(log, {4096, 2}));
        EXPECT_EQ(0u, log.GetSize());
        EXPECT_EQ(all, test::ReadGzipFile(Archive(L"Svc.ZorvoTools.log.gz")));
    }
    EXPECT_THAT(folder_.FileNames(), ElementsAre(L"Svc.ZorvoTools.1.log.gz", L"Svc.ZorvoTools.2.log.gz",
                                                 L"Svc.ZorvoTools.log", L"Svc.ZorvoTools.log.gz"));
    const std::string run = test::ReadGzipFile(Archive(L"Svc.ZorvoTools.2.log.gz")) +
                            test::ReadGzipFile(Archive(L"Svc.ZorvoTools.1.log.gz")) +
                            test::ReadGzipFile(Archive(L"Svc.ZorvoTools.log.gz"));
    EXPECT_TRUE(IsUnbrokenRunTo(MessageNumbers(run), written_));
}

// With a count of 0, only the base archive is kept. The leftover staging file from before the
// first rotation is gone once the rotations finish.
TEST_F(LogFilesTest, WithoutNumberedArchivesOnlyTheNewestIsKept)
{
    win::win_log_file_t log(LogPath());
    folder_.WriteFile(L"Svc.ZorvoTools.log.gz.tmp", "left by an interrupted rotation");
    for (int rotation = 0; rotation < 3; ++rotation) {
        Grow(log, 4096);
        const std::string all = test::ReadFileBytes(folder_.Join(L"Svc.ZorvoTools.log"));
        ASSERT_TRUE(logging::RotateIfTooLarge(log, {4096, 0}));
        EXPECT_EQ(all, test::ReadGzipFile(Archive(L"Svc.ZorvoTools.log.gz")));
    }
    EXPECT_THAT(folder_.FileNames(), ElementsAre(L"Svc.ZorvoTools.log", L"Svc.ZorvoTools.log.gz"));
}

// After three rotations, the newest archive is held without delete sharing, and each of ten later
// checks throws. firstKept is the first line written after the last rotation that succeeded. The
// log must keep every line from there to the end, and the archives must stay byte-identical. Once
// the holder lets go, a single rotation archives all the kept lines and the old newest archive
// moves to .1.
TEST_F(LogFilesTest, WithTheNewestArchiveHeldDueChecksLoseNothing)
{
    win::win_log_file_t log(LogPath());
    for (int rotation = 0; rotation < 3; ++rotation) {
        Grow(log, 4096);
        ASSERT_TRUE(logging::RotateIfTooLarge(log, {4096, 2}));
    }
    std::map<std::wstring, std::string> archives;
    for (const wchar_t* name : {L"Svc.ZorvoTools.log.gz", L"Svc.ZorvoTools.1.log.gz", L"Svc.ZorvoTools.2.log.gz"})
        archives[name] = test::ReadFileBytes(Archive(name));
    const unsigned firstKept = written_ + 1;
    {
        const test::held_file_t reader(Archive(L"Svc.ZorvoTools.log.gz"), FILE_SHARE_READ);
        for (int check = 0; check < 10; ++check) {
            // Grows to the current size plus 4096, because after a failed check the log is already
            // above the limit.
            Grow(log, log.GetSize() + 4096);
            EXPECT_THROW(logging::RotateIfTooLarge(log, {4096, 2}), exc::exc_base_t);
        }
        for (const auto& archive : archives)
            EXPECT_EQ(archive.second, test::ReadFileBytes(Archive(archive.first.c_str())));
        EXPECT_THAT(folder_.FileNames(), ElementsAre(L"Svc.ZorvoTools.1.log.gz", L"Svc.ZorvoTools.2.log.gz",
                                                     L"Svc.ZorvoTools.log", L"Svc.ZorvoTools.log.gz"));
    }
    const std::vector<unsigned> kept = MessageNumbers(test::ReadFileBytes(folder_.Join(L"Svc.ZorvoTools.log")));
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(firstKept, kept.front());
    EXPECT_TRUE(IsUnbrokenRunTo(kept, written_));
    // Once the reader lets go, the next check rotates everything that was kept.
    ASSERT_TRUE(logging::RotateIfTooLarge(log, {4096, 2}));
    EXPECT_EQ(kept, MessageNumbers(test::ReadGzipFile(Archive(L"Svc.ZorvoTools.log.gz"))));
    EXPECT_EQ(archives[L"Svc.ZorvoTools.log.gz"], test::ReadFileBytes(Archive(L"Svc.ZorvoTools.1.log.gz")));
}

// After one rotation and more growth, a folder takes the staging name, so the archive cannot be
// written. Three checks must throw and leave the log, the newest archive and the file list
// unchanged; the staging folder does not appear among FileNames.
TEST_F(LogFilesTest, AnArchiveThatCannotBeWrittenKeepsLogAndArchives)
{
    win::win_log_file_t log(LogPath());
    Grow(log, 4096);
    ASSERT_TRUE(logging::RotateIfTooLarge(log, {4096, 2}));
    Grow(log, 4096);
    const std::string logBytes = test::ReadFileBytes(folder_.Join(L"Svc.ZorvoTools.log"));
    const std::string newest = test::ReadFileBytes(Archive(L"Svc.ZorvoTools.log.gz"));
    // A folder where the archive is staged: it cannot be opened as a file.
    folder_.CreateFolder(L"Svc.ZorvoTools.log.gz.tmp");
    for (int check = 0; check < 3; ++check)
        EXPECT_THROW(logging::RotateIfTooLarge(log, {4096, 2}), exc::exc_base_t);
    EXPECT_EQ(logBytes, test::ReadFileBytes(folder_.Join(L"Svc.ZorvoTools.log")));
    EXPECT_EQ(newest, test::ReadFileBytes(Archive(L"Svc.ZorvoTools.log.gz")));
    EXPECT_THAT(folder_.FileNames(), ElementsAre(L"Svc.ZorvoTools.log", L"Svc.ZorvoTools.log.gz"));
}

// A path through a regular file cannot be made into folders. OpenFileReceiver returns false with
// two messages: a fixed one naming the path, and a second starting "Error: ". An empty path list
// gives "[n/a]" and a message that the list is empty.
TEST_F(LogFilesTest, AnUnusablePathLeavesTwoErrorMessagesAndNoReceiver)
{
    folder_.WriteFile(L"file", "x");
    const std::string path = Utf8(folder_.Join(L"file\\sub\\Svc.ZorvoTools.log"));
    std::vector<std::string> messages;
    EXPECT_FALSE(logging::OpenFileReceiver({path}, messages));
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ("Error: Failed to initialize log [" + path + "].", messages[0]);
    EXPECT_EQ(0u, messages[1].find("Error: ")) << messages[1];
    messages.clear();
    EXPECT_FALSE(logging::OpenFileReceiver({}, messages));
    EXPECT_THAT(messages, ElementsAre("Error: Failed to initialize log [n/a].", "Error: Log paths list is empty."));
}

// Copies the current settings, points productRegistryKey at the scratch key and installs the copy
// for the life of the fixture. use_ is declared after key_, so the override is removed before the
// key is deleted.
class ProductKeyTest : public ::testing::Test {
protected:
    ProductKeyTest()
    {
        CCommonLibSettings settings = CCommonLibSettings::Instance();
        settings.productRegistryKey = key_.Path();
        use_.reset(new CCommonLibSettings::ScopedTestOverride(settings));
    }

    test::scratch_key_t key_{HKEY_LOCAL_MACHINE};
    std::unique_ptr<CCommonLibSettings::ScopedTestOverride> use_;
};

// ReadLogLimits changes the caller's defaults in place. DWORD and QWORD sizes are taken as they
// are, and 0 is accepted as a size. A REG_SZ size is ignored along with the count, so both keep
// 0xF00000 and 10 even though a count is stored. A count with no size beside it is not read.
TEST_F(ProductKeyTest, LogLimitsFromTheRegistry)
{
    const struct {
        const char* name;
        DWORD sizeType;
        test::bytes_t size;
        bool withCount;
        std::uint64_t expectedSize;
        std::uint32_t expectedCount;
    } cases[] = {
        {"dword size and count", REG_DWORD, test::NumberBytes(DWORD(4096)), true, 4096, 7},
        {"qword size", REG_QWORD, test::NumberBytes(0x100000000ull), true, 0x100000000ull, 7},
        {"zero size", REG_DWORD, test::NumberBytes(DWORD(0)), false, 0, 10},
        {"text size", REG_SZ, test::WideBytes(std::wstring(L"4096", 5)), true, 0xF00000, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is deleted at the start of every case so one case's value cannot leak into the
        // next.
        key_.DeleteValue(L"AgentMaxLogCount");
        key_.Put(L"AgentMaxLogSize", c.sizeType, c.size);
        if (c.withCount)
            key_.Put(L"AgentMaxLogCount", REG_DWORD, test::NumberBytes(DWORD(7)));
        std::uint64_t size = 0xF00000;
        std::uint32_t count = 10;
        logging::ReadLogLimits(size, count);
        EXPECT_EQ(c.expectedSize, size);
        EXPECT_EQ(c.expectedCount, count);
    }
    key_.DeleteValue(L"AgentMaxLogSize");
    key_.Put(L"AgentMaxLogCount", REG_DWORD, test::NumberBytes(DWORD(3)));
    std::uint64_t size = 0xF00000;
    std::uint32_t count = 10;
    logging::ReadLogLimits(size, count);
    EXPECT_EQ(10u, count) << "the count alone is not read";
}

TEST_F(ProductKeyTest, LogDirectoryIsExpandedWhenStoredExpandable)
{
    std::string folder;
    // With no LogDirectory value the call returns false. A REG_EXPAND_SZ value is expanded from
    // the process environment, and REG_SZ is returned literally. An empty REG_SZ still returns
    // true with an empty folder.
    EXPECT_FALSE(logging::TryGetLogDirectory(folder));
    ::SetEnvironmentVariableW(L"ZORVO_LOG_TEST", L"C:\\expanded");
    key_.PutText(L"LogDirectory", REG_EXPAND_SZ, L"%ZORVO_LOG_TEST%\\logs");
    ASSERT_TRUE(logging::TryGetLogDirectory(folder));
    EXPECT_EQ("C:\\expanded\\logs", folder);
    key_.PutText(L"LogDirectory", REG_SZ, L"%ZORVO_LOG_TEST%\\logs");
    ASSERT_TRUE(logging::TryGetLogDirectory(folder));
    EXPECT_EQ("%ZORVO_LOG_TEST%\\logs", folder);
    key_.PutText(L"LogDirectory", REG_SZ, L"");
    ASSERT_TRUE(logging::TryGetLogDirectory(folder));
    EXPECT_EQ("", folder);
}

// Records the folders made and answers "reparse point" for chosen paths.
class recording_fs_t : public logging::log_fs_api_t {
public:
    // Listed paths report a directory that is a reparse point without touching the disk; all other
    // paths go to the real GetFileAttributesW. The match is exact, so the tests list the
    // LongPathForm of each path.
    DWORD GetAttributes(const std::wstring& path) override
    {
        for (const std::wstring& reparse : reparsePoints)
            if (path == reparse)
                return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        return ::GetFileAttributesW(path.c_str());
    }
    // Records the path and SDDL, then creates the folder with default security, so the descriptor
    // is only recorded, not applied. Returns ERROR_SUCCESS or the last error.
    DWORD CreateFolder(const std::wstring& path, const wchar_t* sddl) override
    {
        created.push_back(path);
        descriptors.push_back(sddl);
        return ::CreateDirectoryW(path.c_str(), nullptr) ? ERROR_SUCCESS : ::GetLastError();
    }

    std::vector<std::wstring> reparsePoints;
    std::vector<std::wstring> created;
    std::vector<std::wstring> descriptors;
};

// Only the missing folders a and a\b are created, parent first, and each one is given
// kLogFolderSddl. A second choice of the same path creates nothing.
TEST_F(LogFilesTest, FoldersTheLogCreatesGetTheProtectedDescriptor)
{
    recording_fs_t fs;
    const logging::scoped_log_fs_api_t seam(fs);
    folder_.CreateFolder(L"exists");
    const std::string path = Utf8(folder_.Join(L"exists\\a\\b\\Svc.ZorvoTools.log"));
    EXPECT_EQ(path, logging::ChooseLogPath({path}));
    const std::wstring a = test::LongPathForm(folder_.Join(L"exists\\a"));
    EXPECT_THAT(fs.created, ElementsAre(a, a + L"\\b"));
    EXPECT_THAT(fs.descriptors, ElementsAre(logging::kLogFolderSddl, logging::kLogFolderSddl));
    fs.created.clear();
    EXPECT_EQ(path, logging::ChooseLogPath({path}));
    EXPECT_TRUE(fs.created.empty()) << "existing folders keep their own security";
}

// A log folder reported as a reparse point makes OpenFileReceiver fail, with a second message that
// mentions it, and no log file appears inside the folder.
TEST_F(LogFilesTest, ALogFolderThatIsAReparsePointIsRefused)
{
    recording_fs_t fs;
    const logging::scoped_log_fs_api_t seam(fs);
    folder_.CreateFolder(L"junction");
    fs.reparsePoints.push_back(test::LongPathForm(folder_.Join(L"junction")));
    std::vector<std::string> messages;
    EXPECT_FALSE(logging::OpenFileReceiver({Utf8(folder_.Join(L"junction\\Svc.ZorvoTools.log"))}, messages));
    ASSERT_EQ(2u, messages.size());
    EXPECT_NE(std::string::npos, messages[1].find("reparse point")) << messages[1];
    EXPECT_FALSE(test::FileExists(folder_.Join(L"junction\\Svc.ZorvoTools.log")));
}

// The seam is installed only after the first rotation, so that rotation goes ahead. Once the base
// archive reports a reparse point, the next rotation throws and no .1 archive appears.
TEST_F(LogFilesTest, AnArchiveThatIsAReparsePointIsNeverMoved)
{
    win::win_log_file_t log(LogPath());
    Grow(log, 4096);
    ASSERT_TRUE(logging::RotateIfTooLarge(log, {4096, 2}));
    recording_fs_t fs;
    const logging::scoped_log_fs_api_t seam(fs);
    fs.reparsePoints.push_back(test::LongPathForm(Archive(L"Svc.ZorvoTools.log.gz")));
    Grow(log, 4096);
    EXPECT_THROW(logging::RotateIfTooLarge(log, {4096, 2}), exc::exc_base_t);
    EXPECT_THAT(folder_.FileNames(), ElementsAre(L"Svc.ZorvoTools.log", L"Svc.ZorvoTools.log.gz"));
}

// A receiver that is always over any limit and counts its rotations.
class oversized_receiver_t : public logging::receiver::log_file_t {
public:
    // GetSize reports 2^63 - 1, so every limit is exceeded. Rotate writes all the collected text
    // into the archive, closes it, empties the text and counts the rotation.
    explicit oversized_receiver_t(std::string path) : path_(std::move(path)) {}
    void Write(const std::string& message) override { text += message; }
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return ~0ull >> 1; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>& archive) override
    {
        archive->Write(text.data(), text.size());
        archive->Close();
        text.clear();
        ++rotations;
    }

    std::string text;
    int rotations = 0;

private:
    std::string path_;
    std::string terminator_ = "\r\n";
};

// With CheckLogFileSize installed, the size is checked on every thousandth message: 999 messages
// rotate nothing and the thousandth rotates. The start banner, over a thousand lines itself, is
// then written into the emptied receiver. It does not count toward the next thousand, because a
// further 999 messages still leave one rotation and the next makes a second. That second rotation
// moves the first archive to .1.
TEST_F(LogFilesTest, EveryThousandthMessageChecksTheSizeAndTheBannerNeverDoes)
{
    const auto log = boost::make_shared<logging::log_t>();
    const auto receiver = boost::make_shared<oversized_receiver_t>(LogPath());
    log->SetReceiver(receiver);
    std::vector<std::string> header;
    for (int i = 0; i < 1500; ++i)
        header.push_back("header " + std::to_string(i));
    log->SetStartLines(header);
    log->SetSizeCheck(&logging::CheckLogFileSize);
    logging::log_section_t section("", log);
    for (int i = 0; i < 999; ++i)
        section.Info("m");
    EXPECT_EQ(0, receiver->rotations);
    receiver->text.clear();
    section.Info("m");
    ASSERT_EQ(1, receiver->rotations);
    // The banner (over a thousand messages itself) follows in the emptied file.
    const std::string banner = receiver->text;
    // The resume line must come before the banner's first CRLF, so the banner opens with it.
    EXPECT_LT(banner.find("         | LOG: Resuming log session\r\n"), banner.find("\r\n")) << banner.substr(0, 200);
    EXPECT_NE(std::string::npos, banner.find("         | " + std::string(84, '=') + "\r\n"));
    EXPECT_NE(std::string::npos, banner.find("         |   header 1499\r\n"));
    EXPECT_NE(std::string::npos, banner.find("         | }\r\n"));
    EXPECT_TRUE(log->IsSizeChecking());
    for (int i = 0; i < 999; ++i)
        section.Info("m");
    EXPECT_EQ(1, receiver->rotations);
    section.Info("m");
    EXPECT_EQ(2, receiver->rotations);
    EXPECT_TRUE(test::FileExists(Archive(L"Svc.ZorvoTools.1.log.gz")));
}

// Parses kLogFolderSddl. Its DACL must be protected from inheritance and hold exactly three allow
// ACEs, each inherited by files and subfolders. In order they grant SYSTEM full file access,
// Administrators full file access and Users generic read.
TEST(LogFolderSecurityTest, SystemAndAdministratorsFullUsersReadNothingInherited)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(logging::kLogFolderSddl, SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(0, control & SE_DACL_PROTECTED);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ASSERT_EQ(3u, dacl->AceCount);
    const struct {
        WELL_KNOWN_SID_TYPE sid;
        ACCESS_MASK mask;
    } expected[] = {{WinLocalSystemSid, FILE_ALL_ACCESS},
                    {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
                    {WinBuiltinUsersSid, FILE_GENERIC_READ}};
    for (DWORD i = 0; i < 3; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ace->Header.AceFlags);
        EXPECT_EQ(expected[i].mask, ace->Mask) << i;
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof sid;
        ASSERT_TRUE(::CreateWellKnownSid(expected[i].sid, nullptr, sid, &size));
        // SidStart is the first DWORD of the SID stored inside the ACE, so its address is the SID
        // itself.
        EXPECT_TRUE(::EqualSid(sid, &ace->SidStart)) << i;
    }
    ::LocalFree(descriptor);
}

}  // namespace
