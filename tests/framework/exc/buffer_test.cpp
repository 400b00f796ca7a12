/*
 * Tests CBufWriter and CBufReader, which serialize little-endian 32-bit integers, one-byte
 * booleans and length-prefixed strings into a byte vector. The writer grows the vector in whole
 * zero-filled MiB and keeps its written position separately, so a reader is given that position as
 * its data length. A read past that length fails even where the vector still has padding. Failures
 * throw exc::runtime_exc_t, whose text gives the cause and then, after a --tr: line, the read that
 * failed.
 */
#include "framework/exc/buffer.h"

#include "exc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// One MiB, the step by which the writer grows its vector.
constexpr std::size_t kMiB = 1048576;

TEST(CBufWriter, GrowsTheVectorInWholeZeroFilledMiB)
{
    struct Case {
        std::vector<std::size_t> writes;
        std::size_t vectorSize;
    };
    // The vector size rounds the total written up to a whole MiB: 3 MiB plus 5 bytes needs 4 MiB,
    // while writing nothing or zero bytes leaves it empty.
    const Case cases[] = {
        {{}, 0},
        {{0}, 0},
        {{10}, kMiB},
        {{kMiB}, kMiB},
        {{kMiB - 1, 1}, kMiB},
        {{kMiB, 1}, 2 * kMiB},
        {{1, kMiB}, 2 * kMiB},
        {{3 * kMiB + 5}, 4 * kMiB},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer;
        CBufWriter writer(buffer);
        std::size_t written = 0;
        for (const std::size_t size : c.writes) {
            const std::vector<std::uint8_t> data(size, 0xAB);
            writer.Write(data.data(), data.size());
            written += size;
        }
        EXPECT_EQ(c.vectorSize, buffer.size());
        EXPECT_EQ(written, writer.GetPosition());
        // Written bytes are 0xAB and the rest stays zero, so the two counts together cover the
        // whole vector.
        EXPECT_EQ(written, static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), 0xAB)));
        EXPECT_EQ(buffer.size() - written, static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), 0)));
    }
}

TEST(CBufWriter, WritesLittleEndianIntegersLengthPrefixedStringsAndFlagBytes)
{
    std::vector<std::uint8_t> buffer;
    CBufWriter writer(buffer);
    writer.WriteInt32(-2);
    writer.WriteUInt32(0x01020304);
    writer.WriteBool(true);
    writer.WriteBool(false);
    writer.WriteString("hi");
    writer.WriteString("");

    // -2 is FE FF FF FF. A string is its length in four bytes and then its bytes with no
    // terminator, so hi takes six bytes and the empty string four zero bytes.
    const std::vector<std::uint8_t> expected = {0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 1, 0,
                                                2,    0,    0,    0,    'h',  'i',  0,    0,    0, 0};
    ASSERT_EQ(expected.size(), writer.GetPosition());
    EXPECT_EQ(expected, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + expected.size()));
}

TEST(CBufWriter, StartsAtTheGivenPositionOfAnExistingVector)
{
    std::vector<std::uint8_t> buffer(6, 0x11);
    // Writing starts at offset 4 and keeps the first four bytes. The vector still grows to a whole
    // MiB, and the byte after the write is zero padding.
    CBufWriter writer(buffer, 4);
    writer.WriteInt32(0x22222222);
    EXPECT_EQ(kMiB, buffer.size());
    EXPECT_EQ((std::vector<std::uint8_t>{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0}),
              std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 9));
}

TEST(CBufReader, ReadsWhatTheWriterWrote)
{
    std::vector<std::uint8_t> buffer;
    CBufWriter writer(buffer);
    writer.WriteInt32(std::numeric_limits<std::int32_t>::min());
    writer.WriteUInt32(0xFFFFFFFF);
    writer.WriteBool(true);
    writer.WriteString("text \xc3\xa9");
    const std::uint8_t oddFlag = 0x7F;
    // A raw 0x7F byte reads back as true, so any nonzero byte counts as true.
    writer.Write(&oddFlag, 1);

    CBufReader reader(&buffer, writer.GetPosition());
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), reader.ReadInt32());
    EXPECT_EQ(0xFFFFFFFFu, reader.ReadUInt32());
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_EQ("text \xc3\xa9", reader.ReadString());
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_EQ(writer.GetPosition(), reader.GetPosition());
}

TEST(CBufReader, StringEndsAtItsFirstZeroByteButTheWholeLengthIsConsumed)
{
    std::vector<std::uint8_t> buffer;
    CBufWriter writer(buffer);
    // The length prefix is 5, so the reader consumes 4 + 5 = 9 bytes even though the returned
    // string stops at the embedded zero.
    writer.WriteString(std::string("ab\0cd", 5));
    writer.WriteInt32(99);

    CBufReader reader(&buffer, writer.GetPosition());
    EXPECT_EQ("ab", reader.ReadString());
    EXPECT_EQ(9u, reader.GetPosition());
    EXPECT_EQ(99, reader.ReadInt32());
}

struct ReadFailure {
    const char* name;
    std::function<void(CBufReader&)> read;
    std::string trace;
};

const ReadFailure kReads[] = {
    {"integer", [](CBufReader& r) { r.ReadInt32(); }, "Failed to extract integer value from buffer."},
    {"unsigned", [](CBufReader& r) { r.ReadUInt32(); }, "Failed to extract integer value from buffer."},
    {"boolean", [](CBufReader& r) { r.ReadBool(); }, "Failed to extract boolean value from buffer."},
    {"string", [](CBufReader& r) { r.ReadString(); }, "Failed to extract multi-byte string from buffer ."},
};

// Runs one read that must throw runtime_exc_t and returns its message.
std::string FailureText(CBufReader& reader, const ReadFailure& read)
{
    return test::ThrownBy<exc::runtime_exc_t>([&] { read.read(reader); }).what();
}

TEST(CBufReader, WithoutABufferEveryReadFails)
{
    for (const auto& read : kReads) {
        SCOPED_TRACE(read.name);
        // A null buffer fails every read, even with a data length of 100.
        CBufReader reader(nullptr, 100);
        EXPECT_EQ("CBufReader buffer not initialized.\n--tr:" + read.trace, FailureText(reader, read));
    }
}

TEST(CBufReader, AReadPastTheDataFailsEvenInsideTheWritersPadding)
{
    std::vector<std::uint8_t> buffer;
    CBufWriter writer(buffer);
    writer.WriteBool(true);
    ASSERT_EQ(kMiB, buffer.size());

    for (const auto& read : kReads) {
        SCOPED_TRACE(read.name);
        CBufReader reader(&buffer, 1);
        reader.ReadBool();
        // After the one valid boolean, the position and the limit are both 1. A boolean needs 1
        // more byte and the other reads need 4, so all fail even though the vector holds a MiB.
        const std::string size = read.name == std::string("boolean") ? "1" : "4";
        EXPECT_EQ("Out of the buffer, buffer size '1', struct size '" + size +
                      "', buffer pointer '1'.\n--tr:" + read.trace,
                  FailureText(reader, read));
    }
}

TEST(CBufReader, AReadPastTheVectorFailsWhenTheLimitIsLarger)
{
    const std::vector<std::uint8_t> buffer = {1, 0};
    for (const auto& read : kReads) {
        SCOPED_TRACE(read.name);
        // A boolean would fit in the two-byte vector, so it is skipped here.
        if (read.name == std::string("boolean"))
            continue;
        // The 2^40 limit far exceeds the vector, so the four-byte reads are checked against the
        // vector's own size of 2.
        CBufReader reader(&buffer, 1ULL << 40);
        EXPECT_EQ("Out of the buffer, buffer size '2', struct size '4', buffer pointer '0'.\n--tr:" + read.trace,
                  FailureText(reader, read));
    }
}

TEST(CBufReader, StringLengthIsCheckedAgainstTheDataLengthFirst)
{
    struct Case {
        std::uint32_t length;
        std::uint64_t dataLength;
        std::string failure;
    };
    // After the 4 prefix bytes, a length above the data length fails as invalid before any bounds
    // check. 100 and 97 pass that check but need more than the 96 bytes left, so they fail as out
    // of the buffer.
    const Case cases[] = {
        {1000, 100, "Invalid length of the string '1000'."},
        {101, 100, "Invalid length of the string '101'."},
        {100, 100, "Out of the buffer, buffer size '100', struct size '100', buffer pointer '4'."},
        {97, 100, "Out of the buffer, buffer size '100', struct size '97', buffer pointer '4'."},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer;
        CBufWriter writer(buffer);
        writer.WriteUInt32(c.length);
        CBufReader reader(&buffer, c.dataLength);
        EXPECT_EQ(c.failure + "\n--tr:Failed to extract multi-byte string from buffer .",
                  FailureText(reader, kReads[3]));
    }
}

TEST(CBufReader, AStringThatEndsExactlyAtTheLimitIsRead)
{
    std::vector<std::uint8_t> buffer;
    CBufWriter writer(buffer);
    writer.WriteString("abc");
    // A limit of 7 is the 4-byte prefix plus 3 characters, so the read ends exactly at the limit
    // and succeeds.
    CBufReader reader(&buffer, 7);
    EXPECT_EQ("abc", reader.ReadString());
}

}  // namespace
