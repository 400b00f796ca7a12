/*
 * Checks the process-wide perf event registry and the records it emits. The registry holds a bit
 * mask of enabled event ids and an optional logger. IsEventEnabled reads the mask,
 * GetFileTraceOptions turns the mask into file-trace switches, and WriteEvent encodes typed
 * arguments into a record only for an enabled event with a logger present. Records are a 20-byte
 * header followed by the payload, and the tests read them back from the logger's buffer. Since the
 * registry is a singleton, the fixture clears its mask and logger after every test.
 */
#include "framework/system/perf_events.h"

#include "framework/system/perf_logger.h"
#include "framework/system/settings.h"
#include "support/log_capture.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using perf::CPerfEventRegistry;

// One decoded record: an 8-byte counter at offset 0, then the event id, payload size and thread id
// as 4-byte values at offsets 8, 12 and 16. The payload follows at offset 20.
struct record_t {
    std::int64_t counter;
    std::uint32_t event;
    std::uint32_t size;
    std::uint32_t threadId;
    std::vector<std::uint8_t> payload;
};

// memcpy allows reads at any offset without alignment concerns. The caller must make sure offset +
// sizeof(T) lies within bytes.
template <typename T>
T Read(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// Walks header by header and takes each size field as given. It stops once fewer than 20 bytes
// remain: a 34-byte buffer whose size field is 14 yields one record and ends at offset 34.
std::vector<record_t> Records(const std::vector<std::uint8_t>& bytes)
{
    std::vector<record_t> records;
    for (std::size_t offset = 0; offset + 20 <= bytes.size();) {
        record_t record{Read<std::int64_t>(bytes, offset),
                        Read<std::uint32_t>(bytes, offset + 8),
                        Read<std::uint32_t>(bytes, offset + 12),
                        Read<std::uint32_t>(bytes, offset + 16),
                        {}};
        record.payload.assign(bytes.begin() + offset + 20, bytes.begin() + offset + 20 + record.size);
        records.push_back(record);
        offset += 20 + record.size;
    }
    return records;
}

// Each test starts and ends with no mask and no logger, as a process does.
class PerfEvents : public ::testing::Test {
protected:
    // The singleton outlives the test, so the mask and logger are cleared here to keep the next
    // test from seeing them.
    ~PerfEvents() override
    {
        Registry().SetMask({});
        Registry().SetLogger(nullptr);
    }

    static CPerfEventRegistry& Registry() { return CPerfEventRegistry::Instance(); }

    boost::shared_ptr<perf::CPerfLogger> InstallLogger()
    {
        // Number 0 and a 4096-byte buffer, which is far more than these tests write. Records
        // therefore stay buffered and can be read back with GetBuffered.
        auto logger = boost::make_shared<perf::CPerfLogger>("C:\\perf\\", "events", "bin", 0, 4096);
        Registry().SetLogger(logger);
        return logger;
    }

    test::LogCapture capture_;
};

// The mask is a vector of 64-bit words, with bit n standing for event n. Four words cover events 0
// to 255. EnableEvent(517) needs word 8 and grows the mask to 12 words, three whole blocks of
// four. An id far beyond the mask simply reads as disabled. Enabling a lower id later leaves the
// size at 12.
TEST_F(PerfEvents, MaskEnablesEventsInBlocksOf256)
{
    EXPECT_FALSE(perf::IsEventEnabled(261));
    EXPECT_FALSE(perf::IsEventEnabled(0));

    Registry().SetMask(std::vector<std::uint64_t>(4, ~std::uint64_t(0)));
    EXPECT_TRUE(perf::IsEventEnabled(0));
    EXPECT_TRUE(perf::IsEventEnabled(255));
    EXPECT_FALSE(perf::IsEventEnabled(256));
    EXPECT_FALSE(perf::IsEventEnabled(261));

    Registry().SetMask({});
    Registry().EnableEvent(517);
    EXPECT_EQ(12u, Registry().GetMask().size());
    EXPECT_TRUE(perf::IsEventEnabled(517));
    EXPECT_FALSE(perf::IsEventEnabled(516));
    EXPECT_FALSE(perf::IsEventEnabled(518));
    EXPECT_FALSE(perf::IsEventEnabled(0xFFFFFFFFu));

    Registry().EnableEvent(261);
    EXPECT_EQ(12u, Registry().GetMask().size());
    EXPECT_TRUE(perf::IsEventEnabled(261));
    EXPECT_TRUE(perf::IsEventEnabled(517));
}

// Five words are padded to eight, and the padding words are zero. Event 256 (word 4, bit 0) is on
// from the given value 1, while event 320 (word 5, bit 0) falls in the padding and is off.
TEST_F(PerfEvents, SetMaskPadsToWholeBlocks)
{
    Registry().SetMask(std::vector<std::uint64_t>(5, 1));
    EXPECT_EQ(8u, Registry().GetMask().size());
    EXPECT_TRUE(perf::IsEventEnabled(256));
    EXPECT_FALSE(perf::IsEventEnabled(320));
}

TEST_F(PerfEvents, FileTraceOptionsFollowTheMask)
{
    // Switches are read in this order: writes, seekToEnd, reads, sizeReset, reserved, flushes,
    // switch270, closes. With default settings, the interval is 1000 only when reads or writes are
    // on. The even ids in the last case turn on no switch.
    struct options_case_t {
        const char* name;
        std::vector<std::uint32_t> events;
        const char* switches;  // '1' where switch k (1 to 8) is on
        std::uint32_t interval;
    };
    const options_case_t cases[] = {
        {"nothing enabled", {}, "00000000", 0},
        {"writes only", {261}, "10000000", 1000},
        {"reads only", {259}, "00100000", 1000},
        {"close only", {517}, "00000001", 0},
        {"the rest", {257, 265, 263, 270}, "01010110", 0},
        {"end events do not count", {258, 260, 262, 264, 266, 518}, "00000000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty mask, since the registry keeps its state across cases.
        Registry().SetMask({});
        for (std::uint32_t event : c.events)
            Registry().EnableEvent(event);
        const perf::file_trace_options_t options = perf::GetFileTraceOptions();
        std::string switches;
        for (bool on : {options.writes, options.seekToEnd, options.reads, options.sizeReset, options.reserved,
                        options.flushes, options.switch270, options.closes})
            switches += on ? '1' : '0';
        EXPECT_EQ(c.switches, switches);
        EXPECT_EQ(c.interval, options.countingInterval);
    }
}

// The override replaces the settings for its scope. Read events are enabled because the interval
// is non-zero only when reads or writes are on.
TEST_F(PerfEvents, CountingIntervalComesFromTheSettings)
{
    CCommonLibSettings values;
    values.fileStatisticsInterval = 250;
    const CCommonLibSettings::ScopedTestOverride settings(values);
    Registry().EnableEvent(259);
    EXPECT_EQ(250u, perf::GetFileTraceOptions().countingInterval);
}

// 34 bytes = 20 header + 14 payload. The payload is tag 0 then the 32-bit 7, followed by tag 1
// then the 64-bit 4096 (0x1000), all little-endian. The counter is taken when the event is
// written, so it cannot be below the earlier reading.
TEST_F(PerfEvents, WriteEventWithA64BitValueAppendsA34ByteRecord)
{
    const auto logger = InstallLogger();
    Registry().EnableEvent(261);
    LARGE_INTEGER before;
    ::QueryPerformanceCounter(&before);

    perf::WriteEvent(261, 7, std::uint64_t(4096));

    const std::vector<std::uint8_t> bytes = logger->GetBuffered();
    ASSERT_EQ(34u, bytes.size());
    EXPECT_EQ(261u, Read<std::uint32_t>(bytes, 8));
    EXPECT_EQ(14u, Read<std::uint32_t>(bytes, 12));
    EXPECT_EQ(::GetCurrentThreadId(), Read<std::uint32_t>(bytes, 16));
    EXPECT_GE(Read<std::int64_t>(bytes, 0), before.QuadPart);
    const std::vector<std::uint8_t> payload(bytes.begin() + 20, bytes.end());
    EXPECT_EQ((std::vector<std::uint8_t>{0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0, 0, 0, 0, 0, 0}), payload);
}

// -2 is stored as FE FF FF FF and 0x01020304 as 04 03 02 01. A string argument is tag 3 followed
// by its characters and a terminating zero, with no length prefix. The header size always equals
// the payload length.
TEST_F(PerfEvents, PayloadsCarryTypedArguments)
{
    const auto logger = InstallLogger();
    Registry().EnableEvent(259);
    perf::WriteEvent(259, -2);
    perf::WriteEvent(259, 1, 0x01020304);
    perf::WriteEvent(259, perf::CPerfEventArg(5), perf::CPerfEventArg(std::string("ab")));

    const std::vector<record_t> records = Records(logger->GetBuffered());
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0xFE, 0xFF, 0xFF, 0xFF}), records[0].payload);
    EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 4, 3, 2, 1}), records[1].payload);
    EXPECT_EQ((std::vector<std::uint8_t>{0, 5, 0, 0, 0, 3, 'a', 'b', 0}), records[2].payload);
    for (const record_t& record : records) {
        EXPECT_EQ(259u, record.event);
        EXPECT_EQ(record.payload.size(), record.size);
    }
}

// Only 262 is enabled, so all four WriteEvent forms must check the mask before encoding 261. Once
// the logger is removed, even an enabled event writes nothing and throws nothing.
TEST_F(PerfEvents, DisabledEventsAndAMissingLoggerWriteNothing)
{
    const auto logger = InstallLogger();
    Registry().EnableEvent(262);
    perf::WriteEvent(261, 1);
    perf::WriteEvent(261, 1, 2);
    perf::WriteEvent(261, 1, std::uint64_t(2));
    perf::WriteEvent(261, perf::CPerfEventArg(1), perf::CPerfEventArg(2));
    EXPECT_TRUE(logger->GetBuffered().empty());

    Registry().SetLogger(nullptr);
    EXPECT_NO_THROW(perf::WriteEvent(262, 1));
    EXPECT_TRUE(logger->GetBuffered().empty());
}

// The copy keeps its own bytes: the original is deleted and the copy still reads "text", with a
// length of 5 that includes the zero. Assignment also copies into separate storage, as the
// different data pointers show.
TEST(PerfEventArg, CopiesReferToTheirOwnValue)
{
    const perf::CPerfEventArg* original = new perf::CPerfEventArg(std::string("text"));
    const perf::CPerfEventArg copy(*original);
    delete original;
    ASSERT_EQ(5u, copy.GetLength());
    EXPECT_EQ(perf::kArgText, copy.GetType());
    EXPECT_STREQ("text", static_cast<const char*>(copy.GetData()));

    perf::CPerfEventArg assigned(1);
    assigned = copy;
    EXPECT_EQ(5u, assigned.GetLength());
    EXPECT_NE(copy.GetData(), assigned.GetData());
    EXPECT_STREQ("text", static_cast<const char*>(assigned.GetData()));

    const perf::CPerfEventArg number(0x11223344);
    EXPECT_EQ(4u, number.GetLength());
    EXPECT_EQ(perf::kArgInt32, number.GetType());
    EXPECT_EQ(0x11223344, *static_cast<const std::int32_t*>(number.GetData()));
}

}  // namespace
