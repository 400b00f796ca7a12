#include "framework/system/perf_logger.h"

#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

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

TEST(PerfLogger, FlushNeverKeepsTheBufferedRecords)
{
    test::LogCapture capture;
    perf::CPerfLogger logger("C:\\perf\\", "events", "bin", 0, 60);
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

}  // namespace
