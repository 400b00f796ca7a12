/*
 * Tests the message item types and the streams they travel through. The tests cover the text
 * forms, the exact little-endian wire bytes with a 4-byte count in front of strings and blobs, and
 * reading back through CreateDataItemByType. They also check that negative text counts, unknown
 * type codes, a null pool and oversized blob lengths are refused with their exact messages.
 * CSerializationStream must stay within its blob's length even for huge counts, and
 * IBinaryStream's checked reads and writes must report their byte counts. Byte streams are
 * CMemoryBinaryStream over vectors, and blobs take buffers from pools made by MakePool.
 */
#include "framework/io/message/blob.h"
#include "framework/io/message/generic_message.h"
#include "framework/io/message/message_items.h"
#include "framework/io/message/serialization_stream.h"

#include "message_test_support.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using namespace io::message;
using test::bytes_t;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Every field holds different bytes, so the wire form shows the layout. The first three fields
// come out byte-reversed, and the last eight bytes come out in order.
const GUID kGuid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xA0}};

TEST(MessageItems, TextForms)
{
    const auto pool = test::MakePool();
    // The blob's content is never set, because its text form shows only length and capacity.
    const auto blob = boost::make_shared<Blob>(pool, 3);
    struct Case {
        boost::shared_ptr<IMessageData> item;
        std::string text;
    };
    // Float32 prints six decimals and Float64 prints fourteen. Time prints 16 lowercase hex
    // digits. WString text is shown as UTF-8 in quotes, so é becomes 0xC3 0xA9. Guid prints in
    // lowercase braced form.
    const Case cases[] = {
        {boost::make_shared<Int8>(static_cast<std::int8_t>(-1)), "(Int8) -1"},
        {boost::make_shared<UInt8>(255), "(UInt8) 255"},
        {boost::make_shared<Int16>(-32768), "(Int16) -32768"},
        {boost::make_shared<UInt16>(65535), "(UInt16) 65535"},
        {boost::make_shared<Int32>(std::numeric_limits<std::int32_t>::min()), "(Int32) -2147483648"},
        {boost::make_shared<UInt32>(4294967295u), "(UInt32) 4294967295"},
        {boost::make_shared<Int64>(std::numeric_limits<std::int64_t>::min()), "(Int64) -9223372036854775808"},
        {boost::make_shared<UInt64>(18446744073709551615ull), "(UInt64) 18446744073709551615"},
        {boost::make_shared<Float32>(1.5f), "(Float32) 1.500000"},
        {boost::make_shared<Float64>(-0.25), "(Float64) -0.25000000000000"},
        {boost::make_shared<Boolean>(true), "(Boolean) true"},
        {boost::make_shared<Boolean>(), "(Boolean) false"},
        {boost::make_shared<Time>(0x1Aull), "(Time) 000000000000001a"},
        {boost::make_shared<String>("a b"), "(String) \"a b\""},
        {boost::make_shared<WString>(L"\u00e9t\u00e9"), "(WString) \"\xC3\xA9t\xC3\xA9\""},
        {boost::make_shared<Guid>(kGuid), "(Guid) {01020304-0506-0708-090a-0b0c0d0e0fa0}"},
        {blob, "(Blob) Length = 3, Capacity = 3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.item->ToString());

    // Shrinking to 2 keeps capacity 3. Resizing to 0 drops the capacity to 0 and makes GetData
    // return null, so a pointer taken before Resize(0) must not be used after it.
    blob->Resize(2);
    EXPECT_EQ("(Blob) Length = 2, Capacity = 3", blob->ToString());
    blob->Resize(0);
    EXPECT_EQ("(Blob) Length = 0, Capacity = 0", blob->ToString());
    EXPECT_EQ(nullptr, blob->GetData());
}

// Both items read from one stream, one byte each and in turn. The same byte 0xFF gives -1 as Int8
// and 255 as UInt8.
TEST(MessageItems, AnInt8AndAUInt8ReadTheSameByteDifferently)
{
    test::CMemoryBinaryStream stream({0xFF, 0xFF});
    Int8 signedItem;
    UInt8 unsignedItem;
    signedItem.Read(stream);
    unsignedItem.Read(stream);
    EXPECT_EQ("(Int8) -1", signedItem.ToString());
    EXPECT_EQ("(UInt8) 255", unsignedItem.ToString());
}

// Each item must have its type code and a GetSize equal to the number of bytes it writes. It must
// write exactly the listed bytes. A fresh item from CreateDataItemByType must read those bytes
// back to the same text, leaving nothing in the stream. Strings lead with a 4-byte little-endian
// character count, and WString writes two bytes per character, so L"ab" takes 8 bytes.
TEST(MessageItems, WriteTheirValuesLittleEndianWithTheirSizes)
{
    struct Case {
        boost::shared_ptr<IMessageData> item;
        std::uint8_t type;
        bytes_t bytes;
    };
    const Case cases[] = {
        {boost::make_shared<Int8>(static_cast<std::int8_t>(-2)), 2, {0xFE}},
        {boost::make_shared<UInt8>(7), 3, {0x07}},
        {boost::make_shared<Int16>(-2), 4, {0xFE, 0xFF}},
        {boost::make_shared<UInt16>(0x0102), 5, {0x02, 0x01}},
        {boost::make_shared<Int32>(-2), 6, {0xFE, 0xFF, 0xFF, 0xFF}},
        {boost::make_shared<UInt32>(0x01020304), 7, {0x04, 0x03, 0x02, 0x01}},
        {boost::make_shared<Int64>(-2), 8, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {boost::make_shared<UInt64>(0x0102030405060708ull), 9, {8, 7, 6, 5, 4, 3, 2, 1}},
        {boost::make_shared<Float32>(1.5f), 10, {0x00, 0x00, 0xC0, 0x3F}},
        {boost::make_shared<Float64>(1.5), 11, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {boost::make_shared<String>("ab"), 12, {2, 0, 0, 0, 'a', 'b'}},
        {boost::make_shared<WString>(L"ab"), 13, {2, 0, 0, 0, 'a', 0, 'b', 0}},
        {boost::make_shared<Guid>(kGuid), 14, {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 0xA0}},
        {boost::make_shared<Boolean>(true), 15, {0x01}},
        {boost::make_shared<Time>(1), 16, {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type, c.item->GetType());
        EXPECT_EQ(c.bytes.size(), c.item->GetSize()) << c.item->ToString();
        EXPECT_THAT(test::ItemBytes(*c.item), ElementsAreArray(c.bytes)) << c.item->ToString();

        test::CMemoryBinaryStream in(c.bytes);
        // A fresh pool for each case; of these items only a Blob would draw on it.
        const auto copy = CGenericMessage::CreateDataItemByType(c.type, test::MakePool());
        copy->Read(in);
        EXPECT_EQ(c.item->ToString(), copy->ToString());
        EXPECT_EQ(0u, in.Remaining());
    }
}

// Read as signed 32-bit counts, FF FF FF FF is -1 and 00 00 00 80 is INT_MIN. String and WString
// each refuse these with a runtime_exc_t that names the reading type.
TEST(MessageItems, ANegativeTextCountFromAByteStreamIsRefused)
{
    test::CMemoryBinaryStream narrow({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(test::OnlyMessage("String::Read(): Failed to read string with negative length"),
              test::ThrownBy<exc::runtime_exc_t>([&] { String().Read(narrow); }).GetParts());
    test::CMemoryBinaryStream wide({0x00, 0x00, 0x00, 0x80});
    EXPECT_EQ(test::OnlyMessage("WString::Read(): Failed to read string with negative length"),
              test::ThrownBy<exc::runtime_exc_t>([&] { WString().Read(wide); }).GetParts());
}

TEST(MessageItems, AFailedTextReadKeepsTheOldValue)
{
    // The count says 3 characters, but only one follows. The read throws and the string still
    // holds "old", so the value is replaced only after a complete read.
    test::CMemoryBinaryStream stream({0x03, 0, 0, 0, 'a'});
    String text("old");
    EXPECT_THROW(text.Read(stream), exc::exc_base_t);
    EXPECT_EQ("old", text.GetValue());
}

// Codes 2 to 16 give items whose text shows zero, an empty string, false or the all-zero GUID.
// Code 1 gives a Blob bound to the given pool with length 0. Codes 0, 17 and 255 throw the
// internal-error exception.
TEST(MessageItems, CreateDataItemByTypeMakesEmptyItems)
{
    test::LogCapture capture;
    const auto pool = test::MakePool();
    for (std::uint8_t type = 2; type <= 16; ++type) {
        const auto item = CGenericMessage::CreateDataItemByType(type, pool);
        EXPECT_EQ(type, item->GetType());
        EXPECT_THAT(item->ToString(), ::testing::AnyOf(HasSubstr(") 0"), HasSubstr("\"\""), HasSubstr("false"),
                                                       HasSubstr("{00000000-0000-0000-0000-000000000000}")));
    }
    const auto blob = boost::dynamic_pointer_cast<Blob>(CGenericMessage::CreateDataItemByType(1, pool));
    ASSERT_NE(nullptr, blob);
    EXPECT_EQ(pool, blob->GetPool());
    EXPECT_EQ(0u, blob->GetLength());

    for (const std::uint8_t type : {0, 17, 255})
        EXPECT_THROW(CGenericMessage::CreateDataItemByType(type, pool), exc::CZorvoInternalError);
    // The failure logs itself when it is made.
    EXPECT_THAT(capture.Lines(), ::testing::Contains(HasSubstr("Unknown type specified '255'.")));
}

// A null pool throws at construction. A length of 2147483643 is refused at construction, with the
// message showing it as both the maximum and the new size, so the limit itself is not accepted.
// Resizing to 2^32 throws and leaves the length at 5.
TEST(Blob, RefusesANullPoolAndLengthsFromTheFormatsLimit)
{
    test::LogCapture capture;
    const auto pool = test::MakePool();
    EXPECT_EQ("boost::shared_ptr<io::block::bufs_pool_t> is null",
              test::ThrownBy<exc::CZorvoInternalError>([] { Blob blob(nullptr); }).GetParts().front().text);
    EXPECT_EQ("Failed to create blob. Max blob size: [2147483643], New blob size: [2147483643]",
              test::ThrownBy<exc::CZorvoInternalError>([&] { Blob blob(pool, 0x7FFFFFFB); }).GetParts().front().text);
    Blob blob(pool, 5);
    EXPECT_EQ("Failed to resize buffer. Max blob size: [2147483643], New blob size: [4294967296]",
              test::ThrownBy<exc::CZorvoInternalError>([&] { blob.Resize(1ull << 32); }).GetParts().front().text);
    EXPECT_EQ(5u, blob.GetLength());
}

TEST(Blob, ZeroFillsOnRequestAndResizesThroughItsBuffer)
{
    const auto pool = test::MakePool();
    // A 4096-byte block filled with 'x' goes into the pool first, so a reused buffer would hold
    // 'x' bytes. Counting 100 zeros shows that the true flag clears them. The buffer reports the
    // blob's 100 bytes, not the 4096 of the block.
    pool->Put(boost::make_shared<io::block::storage_block_t>(4096, 'x'));
    Blob cleared(pool, 100, true);
    EXPECT_EQ(100, std::count(cleared.GetData(), cleared.GetData() + 100, 0));
    EXPECT_EQ(100u, cleared.GetBuffer()->Size());

    std::memcpy(cleared.GetData(), "abc", 3);
    // Growing to 5000 keeps the first three bytes. Shrinking to 10 afterwards keeps the capacity
    // at 5000.
    cleared.Resize(5000);
    EXPECT_EQ(5000u, cleared.GetLength());
    EXPECT_EQ(0, std::memcmp(cleared.GetData(), "abc", 3));
    cleared.Resize(10);
    EXPECT_EQ("(Blob) Length = 10, Capacity = 5000", cleared.ToString());
}

// GetSize is 7: a 4-byte length plus 3 data bytes. Writing through CSerializationStream fills a
// 7-byte carrier exactly. A second stream over the same carrier starts at offset 0 and reads back
// "xyz".
TEST(Blob, TravelsAsLengthAndBytesThroughBothStreamKinds)
{
    const auto pool = test::MakePool();
    Blob blob(pool, 3);
    std::memcpy(blob.GetData(), "xyz", 3);
    EXPECT_EQ(7u, blob.GetSize());
    const bytes_t bytes = {3, 0, 0, 0, 'x', 'y', 'z'};
    EXPECT_THAT(test::ItemBytes(blob), ElementsAreArray(bytes));

    const auto carrier = boost::make_shared<Blob>(pool, 7);
    CSerializationStream out(carrier);
    blob.Write(out);
    EXPECT_EQ(0, std::memcmp(carrier->GetData(), bytes.data(), 7));
    CSerializationStream in(carrier);
    Blob copy(pool);
    copy.Read(in);
    EXPECT_EQ("xyz", std::string(copy.GetData(), 3));
}

// Writes may fill the blob's 4 bytes, and a zero-byte write at the end is allowed, but one byte
// more throws. Reading past the length throws and leaves the position at 4.
TEST(CSerializationStream, StaysWithinTheBlobsLength)
{
    const auto blob = boost::make_shared<Blob>(test::MakePool(), 4);
    CSerializationStream out(blob);
    out.Write("abcd", 4);
    out.Write("", 0);
    EXPECT_EQ(test::OnlyMessage("CSerializationStream::Write(): Failed to write into buffer, not enough space"),
              test::ThrownBy<exc::runtime_exc_t>([&] { out.Write("e", 1); }).GetParts());

    CSerializationStream in(blob);
    char data[8] = {};
    in.Read(data, 4);
    EXPECT_EQ("abcd", std::string(data));
    EXPECT_EQ(test::OnlyMessage("CSerializationStream::Read(): Failed to read from buffer, not enough data"),
              test::ThrownBy<exc::runtime_exc_t>([&] { in.Read(data, 1); }).GetParts());
    EXPECT_EQ(4, in.GetPosition());
}

// After 8 of the 16 bytes are consumed, each count here would wrap a position-plus-count sum in 32
// bits or in size_t. For example, 0xFFFFFFF9 + 8 = 0x100000001, which becomes 1 in 32 bits. Each
// read must throw and leave the position at 8.
TEST(CSerializationStream, ACountNearTwoToTheThirtyOneDoesNotWrapTheCheck)
{
    const auto blob = boost::make_shared<Blob>(test::MakePool(), 16);
    CSerializationStream in(blob);
    char data[8];
    in.Read(data, 8);
    for (const std::size_t count : {std::size_t(0x7FFFFFF9), std::size_t(0x7FFFFFFF), std::size_t(0xFFFFFFF9),
                                    std::size_t(1) << 32, std::numeric_limits<std::size_t>::max()})
        EXPECT_THROW(in.Read(data, count), exc::runtime_exc_t) << count;
    EXPECT_EQ(8, in.GetPosition());
}

// A null blob throws in the constructor. A zero-length blob accepts a zero-byte write, even from a
// null pointer, but refuses one byte.
TEST(CSerializationStream, RefusesANullBlobAndWorksOverAnEmptyOne)
{
    EXPECT_EQ(test::OnlyMessage("CSerializationStream::CSerializationStream(): Incorrect parameter <data: {null}>"),
              test::ThrownBy<exc::runtime_exc_t>([] { CSerializationStream stream(nullptr); }).GetParts());
    CSerializationStream empty(boost::make_shared<Blob>(test::MakePool()));
    empty.Write(nullptr, 0);
    EXPECT_THROW(empty.Write("a", 1), exc::runtime_exc_t);
}

// A 3-byte stream cannot supply a uint32. The exception text gives 3 received against 4 expected,
// and the target keeps its 7. SetWriteLimit(2) lets only two bytes through, so WriteUInt32 reports
// 2 written of 4.
TEST(IBinaryStream, CheckedValuesFailOnShortTransfersWithTheirTexts)
{
    test::CMemoryBinaryStream in({1, 2, 3});
    std::uint32_t value = 7;
    EXPECT_EQ(test::OnlyMessage(
                  "Failed to retrieve value from the binary stream: received less bytes (3) than expected (4)."),
              test::ThrownBy<exc::runtime_exc_t>([&] { in.ReadUInt32(value); }).GetParts());
    EXPECT_EQ(7u, value);

    test::CMemoryBinaryStream out;
    out.SetWriteLimit(2);
    EXPECT_EQ(test::OnlyMessage(
                  "Failed to write value to the binary stream: written less bytes (2) than expected (4)."),
              test::ThrownBy<exc::runtime_exc_t>([&] { out.WriteUInt32(1); }).GetParts());
}

}  // namespace
