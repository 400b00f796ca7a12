/*
 * Checks the perf logger that buffers binary records and appends them to a numbered file. The path
 * is built from folder, base name, number and extension. Write appends a 20-byte header plus the
 * payload, and flushes first when the record would not fit. Flush creates the folder and appends
 * the buffer. If the file is held by another process, it moves on to the next number for a limited
 * number of tries. Other failures disable the logger or discard the buffer, each with a logged
 * error. The file-write layer can be swapped for a test one.
 */
#include "framework/system/perf_logger.h"

#include "framework/strings/conversion.h"
#include "framework/win/file_write_api.h"
#include "support/held_file.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// True when any captured line contains text as a substring, so checks can ignore the time and
// source prefix.
bool Logged(const test::LogCapture& capture, const std::string& text)
{
    const std::vector<std::string> lines = capture.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(PerfLogger, PathIsBuiltFromItsParts)
{
    struct path_case_t {
        const char* folder;
        const char* base;
        const char* extension;
        std::uint32_t number;
        const char* path;
    };
    // The folder is prepended exactly as given, so its trailing backslash comes from the caller.
    // Number 0 adds no suffix and an empty extension adds no dot, so all-empty parts give an empty
    // path.
    const path_case_t cases[] = {
        {"C:\\logs\\", "perf", "bin", 0, "C:\\logs\\perf.bin"},
        {"C:\\logs\\", "perf", "bin", 3, "C:\\logs\\perf_3.bin"},
        {"C:\\logs\\", "perf", "", 12, "C:\\logs\\perf_12"},
        {"", "perf", "", 0, "perf"},
        {"", "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        test::LogCapture capture;
        const perf::CPerfLogger logger(c.folder, c.base, c.extension, c.number, 64);
        EXPECT_EQ(c.path, logger.GetPath());
        EXPECT_TRUE(Logged(capture, std::string("Performance logger path: [") + c.path + "]"));
    }
}

// A 4-byte payload makes a 24-byte record. The first flush finds the path empty, logs once and
// disables the logger. After that, Write adds nothing and Flush logs nothing, so the buffer stays
// at 24 bytes.
TEST(PerfLogger, EmptyPathDisablesTheLoggerAtTheFirstFlush)
{
    test::LogCapture capture;
    perf::CPerfLogger logger("", "", "", 0, 64);
    const std::uint8_t payload[4] = {1, 2, 3, 4};
    logger.Write(259, sizeof(payload), payload);
    EXPECT_EQ(24u, logger.GetBuffered().size());

    logger.Flush();
    EXPECT_TRUE(logger.IsDisabled());
    EXPECT_THAT(capture.Lines(), ::testing::Contains(HasSubstr("ERR |Performance logger filepath is empty")));

    capture.Clear();
    logger.Write(259, sizeof(payload), payload);
    logger.Flush();
    EXPECT_EQ(24u, logger.GetBuffered().size());
    EXPECT_TRUE(capture.Lines().empty());
}

// With a 50-byte buffer the first record takes 30 bytes. The second would need 60, so Write
// flushes, the flush disables the logger, and the buffer stays at 30.
TEST(PerfLogger, FullBufferOfADisabledLoggerDoesNotOverflow)
{
    test::LogCapture capture;
    perf::CPerfLogger logger("", "", "", 0, 50);
    const std::uint8_t payload[10] = {};
    logger.Write(1, sizeof(payload), payload);
    // The next record does not fit: the flush disables the logger and keeps
    // the buffer, so the record must not be appended.
    logger.Write(2, sizeof(payload), payload);
    EXPECT_TRUE(logger.IsDisabled());
    EXPECT_EQ(30u, logger.GetBuffered().size());
}

// A 21-byte payload needs 41 bytes, more than the 40 available, so it is dropped without any flush
// or error. A 20-byte payload fills exactly 40, which shows that a record may use the whole
// buffer.
TEST(PerfLogger, RecordLargerThanTheBufferIsDroppedQuietly)
{
    test::LogCapture capture;
    perf::CPerfLogger logger("C:\\perf\\", "events", "bin", 0, 40);
    const std::vector<std::uint8_t> payload(21, 0xAB);
    logger.Write(1, static_cast<std::uint32_t>(payload.size()), payload.data());
    EXPECT_TRUE(logger.GetBuffered().empty());
    logger.Write(1, 20, payload.data());
    EXPECT_EQ(40u, logger.GetBuffered().size());
    EXPECT_FALSE(Logged(capture, "ERR"));
}

// Two 28-byte records fill 56 of 60 bytes. A third would need 84, so the buffer is flushed and
// afterwards holds only the new record. Byte 8 is the low byte of that record's event id, which is
// 3.
TEST(PerfLogger, FlushNeverKeepsTheBufferedRecords)
{
    test::LogCapture capture;
    const test::scratch_folder_t scratch;
    perf::CPerfLogger logger(strings::WideToUtf8(scratch.Path()) + "\\", "events", "bin", 0, 60);
    const std::uint8_t payload[8] = {};
    logger.Write(1, sizeof(payload), payload);
    logger.Write(2, sizeof(payload), payload);
    ASSERT_EQ(56u, logger.GetBuffered().size());

    // No room for a third: the buffer is flushed (written or lost) first.
    logger.Write(3, sizeof(payload), payload);
    const std::vector<std::uint8_t> left = logger.GetBuffered();
    ASSERT_EQ(28u, left.size());
    EXPECT_EQ(3u, left[8]);
    EXPECT_FALSE(logger.IsDisabled());
}

// Paths appear in log text and in GetPath as UTF-8, so the wide scratch paths are converted before
// comparing.
std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

// Lets buffered bytes be compared directly with file contents read back as a string.
std::string AsText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class PerfLogFile : public ::testing::Test {
protected:
    // Buffers `count` records of 8-byte payloads and returns their bytes.
    std::string WriteRecords(std::uint32_t first, int count)
    {
        const std::uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Event ids run from first to first + count - 1. The returned bytes are the whole buffer,
        // so call this with an empty buffer to get only the new records.
        for (int i = 0; i < count; ++i)
            logger.Write(first + i, sizeof(payload), payload);
        return AsText(logger.GetBuffered());
    }

    // The logger writes into the perf subfolder of the scratch folder.
    std::wstring File(const std::wstring& name) const { return scratch.Join(L"perf\\" + name); }

    test::scratch_folder_t scratch;
    test::LogCapture capture;
    // Members are initialised in declaration order, so scratch exists before its path is used
    // here. The 1024-byte buffer keeps these records from flushing by themselves.
    perf::CPerfLogger logger{Utf8(scratch.Path()) + "\\perf\\", "events", "bin", 0, 1024};
};

// The first flush creates the missing perf folder and empties the buffer. The second flush appends
// to the file instead of replacing it.
TEST_F(PerfLogFile, FlushCreatesTheFolderAndAppendsTheRecords)
{
    const std::string first = WriteRecords(1, 2);
    logger.Flush();
    EXPECT_TRUE(logger.GetBuffered().empty());
    EXPECT_EQ(first, test::ReadFileBytes(File(L"events.bin")));

    const std::string second = WriteRecords(3, 1);
    logger.Flush();
    EXPECT_EQ(first + second, test::ReadFileBytes(File(L"events.bin")));
    EXPECT_FALSE(Logged(capture, "ERR"));
}

// Holding events.bin makes the first open fail with a sharing violation. The logger logs retry 1
// of 5, moves to number 1 and writes the records there. events.bin receives none of them.
TEST_F(PerfLogFile, AHeldFileSendsTheLogToTheNextNumber)
{
    scratch.CreateFolder(L"perf");
    const std::string records = WriteRecords(1, 2);
    {
        const test::held_file_t held(File(L"events.bin"));
        logger.Flush();
    }
    EXPECT_EQ(1u, logger.GetNumber());
    EXPECT_EQ(Utf8(File(L"events_1.bin")), logger.GetPath());
    EXPECT_EQ(records, test::ReadFileBytes(File(L"events_1.bin")));
    EXPECT_TRUE(Logged(capture,
                       "ERR |The process cannot access the file because it is being used by another "
                       "process. Path: [" +
                           Utf8(File(L"events.bin")) + "], Retry: [1/5]"));
    EXPECT_TRUE(
        Logged(capture, "WARN|Perf log will be written into a new file. Path: [" + Utf8(File(L"events_1.bin")) + "]"));

    // The number stays: later records go to the new file too.
    const std::string more = WriteRecords(3, 1);
    logger.Flush();
    EXPECT_EQ(records + more, test::ReadFileBytes(File(L"events_1.bin")));
    EXPECT_EQ("", test::ReadFileBytes(File(L"events.bin")));
}

// All five numbered files are held, so every try fails. The log reaches "Retry: [4/5]" but never
// "[5/5]", and the number is left at 4. The buffer is erased but the logger stays enabled.
TEST_F(PerfLogFile, FiveHeldFilesCostTheBufferedRecords)
{
    scratch.CreateFolder(L"perf");
    const test::held_file_t held0(File(L"events.bin"));
    const test::held_file_t held1(File(L"events_1.bin"));
    const test::held_file_t held2(File(L"events_2.bin"));
    const test::held_file_t held3(File(L"events_3.bin"));
    const test::held_file_t held4(File(L"events_4.bin"));
    WriteRecords(1, 2);
    logger.Flush();

    EXPECT_TRUE(logger.GetBuffered().empty());
    EXPECT_FALSE(logger.IsDisabled());
    EXPECT_EQ(4u, logger.GetNumber());
    EXPECT_TRUE(Logged(capture, "Retry: [4/5]"));
    EXPECT_FALSE(Logged(capture, "Retry: [5/5]"));
    EXPECT_TRUE(Logged(capture,
                       "ERR |Unable to flush performance log data. Perflog buffer will be erased, data "
                       "will be lost"));
}

// Every write reports a full disk.
class full_disk_t : public win::file_write_api_t {
public:
    // Fails every write with ERROR_DISK_FULL set as the last error.
    BOOL WriteFile(HANDLE, const void*, DWORD, DWORD*, OVERLAPPED*) override
    {
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    // Pause returns at once, so any wait the logger asks for costs no time in the test.
    void Pause(std::uint32_t) override {}
};

// The override is active for this scope only. A full disk, unlike a held file, disables the logger
// outright, and the buffer is emptied.
TEST_F(PerfLogFile, AFullDiskDisablesTheLogger)
{
    full_disk_t fullDisk;
    const win::scoped_file_write_api_t useFullDisk(fullDisk);
    WriteRecords(1, 1);
    logger.Flush();
    EXPECT_TRUE(logger.IsDisabled());
    EXPECT_TRUE(logger.GetBuffered().empty());
    EXPECT_TRUE(Logged(capture, "ERR |Perfmance logger disabled"));
}

TEST(PerfLogger, AFolderThatCannotBeMadeDisablesTheLogger)
{
    test::LogCapture capture;
    // The test expects that a folder on Q: cannot be created. Both the directory error and the
    // failed flush are logged, and the logger ends disabled with an empty buffer.
    perf::CPerfLogger logger("Q:\\perf\\", "events", "bin", 0, 64);
    const std::uint8_t payload[4] = {};
    logger.Write(1, sizeof(payload), payload);
    logger.Flush();
    EXPECT_TRUE(logger.IsDisabled());
    EXPECT_TRUE(logger.GetBuffered().empty());
    EXPECT_TRUE(Logged(capture, "ERR |Performance logger failed to create directory"));
    // The flush still tried the file, which cannot be there either.
    EXPECT_TRUE(Logged(capture, "ERR |Unable to flush performance log data."));
}

}  // namespace
