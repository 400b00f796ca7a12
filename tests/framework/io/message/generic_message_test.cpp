/*
 * Tests reading and writing a generic message, which is a marker byte, a body size, a class
 * identifier, an item count and then items, each with an id, a type code and a value. Deserialize
 * reads the head, asks the pool for room for the body and parses the items into a map ordered by
 * id. A blob's length and bytes follow the body in the stream, which is why several cases append
 * them to Message() with Concat. The tests check exact bytes, error texts, the size cap from
 * settings and how much room is requested before the data arrives.
 */
#include "framework/io/message/blob.h"
#include "framework/io/message/generic_message.h"
#include "framework/io/message/message_items.h"
#include "framework/system/settings.h"

#include "message_test_support.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using io::message::Blob;
using io::message::CGenericMessage;
using test::bytes_t;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const bytes_t kEmptyMessage = {0xEE, 0x08, 0x00, 0x00, 0x00, 0x0F, 0x71, 0x83, 0x77, 0x00, 0x00, 0x00, 0x00};

// The default argument gives each call a new pool from test::MakePool().
boost::shared_ptr<CGenericMessage> Read(const bytes_t& bytes,
                                        const boost::shared_ptr<io::block::bufs_pool_t>& pool = test::MakePool())
{
    test::CMemoryBinaryStream stream(bytes);
    return CGenericMessage::Deserialize(stream, pool);
}

// The head and body of a message: marker, BodySize, magic, ItemCount, items.
bytes_t Message(std::int32_t itemCount, const bytes_t& items)
{
    bytes_t bytes = {0xEE};
    // The body size counts the identifier and the item count, 4 bytes each, plus the item bytes,
    // so Message(0, {}) announces 8.
    const std::int32_t bodySize = static_cast<std::int32_t>(8 + items.size());
    // This copies the int32's bytes as they lie in memory, so the result matches the literal
    // tables here only on a little-endian host.
    bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(&bodySize),
                 reinterpret_cast<const std::uint8_t*>(&bodySize) + 4);
    bytes.insert(bytes.end(), {0x0F, 0x71, 0x83, 0x77});
    bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(&itemCount),
                 reinterpret_cast<const std::uint8_t*>(&itemCount) + 4);
    return test::Concat(bytes, items);
}

std::vector<std::uint32_t> Ids(const CGenericMessage& message)
{
    std::vector<std::uint32_t> ids;
    for (const auto& entry : message.GetItems())
        ids.push_back(entry.first);
    return ids;
}

std::string BlobText(const Blob& blob)
{
    // The text is built from the blob's length rather than from a terminator.
    return std::string(blob.GetData(), static_cast<std::size_t>(blob.GetLength()));
}

TEST(CGenericMessage, WritesTheFormatsExamplesExactlyAndReadsThemBack)
{
    const auto pool = test::MakePool();
    CGenericMessage empty;
    // Serializing must give these exact bytes, and reading them must give the same items back.
    EXPECT_THAT(test::Serialized(empty), ElementsAreArray(kEmptyMessage));
    EXPECT_TRUE(Read(kEmptyMessage)->GetItems().empty());

    CGenericMessage number;
    number.Set(5, boost::make_shared<io::message::UInt32>(1));
    const bytes_t numberBytes = {0xEE, 0x11, 0x00, 0x00, 0x00, 0x0F, 0x71, 0x83, 0x77, 0x01, 0x00,
                                 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00};
    EXPECT_THAT(test::Serialized(number), ElementsAreArray(numberBytes));
    const auto numberRead = Read(numberBytes);
    EXPECT_THAT(Ids(*numberRead), ElementsAre(5u));
    EXPECT_EQ(1u, numberRead->GetAs<io::message::UInt32>(5)->GetValue());

    CGenericMessage blob;
    const auto abc = boost::make_shared<Blob>(pool, 3);
    std::memcpy(abc->GetData(), "abc", 3);
    blob.Set(1, abc);
    const bytes_t blobBytes = {0xEE, 0x0D, 0x00, 0x00, 0x00, 0x0F, 0x71, 0x83, 0x77, 0x01, 0x00, 0x00, 0x00,
                               0x01, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63};
    EXPECT_THAT(test::Serialized(blob), ElementsAreArray(blobBytes));
    test::CMemoryBinaryStream stream(blobBytes);
    const auto blobRead = CGenericMessage::Deserialize(stream, pool);
    EXPECT_EQ("abc", BlobText(*blobRead->GetAs<Blob>(1)));
    // The read blob keeps the pool passed to Deserialize.
    EXPECT_EQ(pool, blobRead->GetAs<Blob>(1)->GetPool());
    // Reading consumes every byte, including the blob's content after the body.
    EXPECT_EQ(0u, stream.Remaining());
}

TEST(CGenericMessage, WritesItemsInAscendingIdOrder)
{
    CGenericMessage message;
    // Items set as 9, 2 and 5 must be written as 2, 5 and 9.
    for (const std::uint32_t id : {9u, 2u, 5u})
        message.Set(id, boost::make_shared<io::message::UInt8>(static_cast<std::uint8_t>(id)));
    const bytes_t items = {0x02, 0, 0, 0, 0x03, 0x02, 0x05, 0, 0, 0, 0x03, 0x05, 0x09, 0, 0, 0, 0x03, 0x09};
    EXPECT_THAT(test::Serialized(message), ElementsAreArray(Message(3, items)));
}

TEST(CGenericMessage, SetReplacesAnItemUnderTheSameIdAndRefusesNull)
{
    CGenericMessage message;
    message.Set(4, boost::make_shared<io::message::Int8>(1));
    message.Set(4, boost::make_shared<io::message::String>("x"));
    EXPECT_EQ(1u, message.GetItems().size());
    // The String replaced the Int8, so GetAs<Int8> on id 4 yields null rather than throwing.
    EXPECT_EQ("(String) \"x\"", message.Get(4)->ToString());
    EXPECT_EQ(nullptr, message.Get(5));
    EXPECT_EQ(nullptr, message.GetAs<io::message::Int8>(4));

    // A null value throws, and the text that names the parameter is checked exactly.
    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { message.Set(6, nullptr); });
    EXPECT_EQ(test::OnlyMessage("CGenericMessage::Set(): Incorrect parameter <value: {null}>"), e.GetParts());
}

TEST(CGenericMessage, ReadsAnyNonZeroBooleanByteAsTrueAndWritesOne)
{
    // A boolean byte of 2 reads as true and writes back as 1, so these bytes do not round-trip
    // unchanged.
    const auto message = Read(Message(1, {0x03, 0, 0, 0, 0x0F, 0x02}));
    EXPECT_TRUE(message->GetAs<io::message::Boolean>(3)->GetValue());
    EXPECT_THAT(test::Serialized(*message), ElementsAreArray(Message(1, {0x03, 0, 0, 0, 0x0F, 0x01})));
}

TEST(CGenericMessage, ARepeatedIdKeepsTheLaterItem)
{
    // Both items use id 3, and only the second is kept. The head's count of 2 is not checked
    // against the map's size.
    const auto message = Read(Message(2, {0x03, 0, 0, 0, 0x03, 0x01, 0x03, 0, 0, 0, 0x02, 0xFE}));
    ASSERT_EQ(1u, message->GetItems().size());
    EXPECT_EQ(-2, message->GetAs<io::message::Int8>(3)->GetValue());
}

TEST(CGenericMessage, EmptyTextsAndBlobsCarryOnlyTheirZeroLength)
{
    CGenericMessage message;
    message.Set(1, boost::make_shared<Blob>(test::MakePool()));
    message.Set(2, boost::make_shared<io::message::String>());
    message.Set(3, boost::make_shared<io::message::WString>());
    // The blob's zero length is appended after the body, like the length of every blob.
    const bytes_t bytes = test::Concat(Message(3, {0x01, 0, 0,    0, 0x01, 0x02, 0,    0, 0, 0x0C, 0, 0,
                                                   0,    0, 0x03, 0, 0,    0,    0x0D, 0, 0, 0,    0}),
                                       {0, 0, 0, 0});
    EXPECT_THAT(test::Serialized(message), ElementsAreArray(bytes));

    const auto read = Read(bytes);
    EXPECT_EQ(0u, read->GetAs<Blob>(1)->GetLength());
    // An empty blob read from the stream has no buffer at all, not an empty one.
    EXPECT_EQ(nullptr, read->GetAs<Blob>(1)->GetBuffer());
    EXPECT_EQ("", read->GetAs<io::message::String>(2)->GetValue());
    EXPECT_EQ(L"", read->GetAs<io::message::WString>(3)->GetValue());
}

TEST(CGenericMessage, LeavesBytesAfterTheLastItemAndAfterTheMessageUnread)
{
    // The two bytes after the item lie inside the announced body, and 0xCC lies after it. The body
    // is consumed whole while the parser ignores its tail, so only 0xCC remains.
    bytes_t bytes = Message(1, {0x01, 0, 0, 0, 0x03, 0x07, 0xAA, 0xBB});
    bytes.push_back(0xCC);
    test::CMemoryBinaryStream stream(bytes);
    const auto message = CGenericMessage::Deserialize(stream, test::MakePool());
    EXPECT_EQ(7u, message->GetAs<io::message::UInt8>(1)->GetValue());
    EXPECT_EQ(1u, stream.Remaining());
}

TEST(CGenericMessage, AStreamWithoutTheMarkerHoldsNoMessage)
{
    test::CMemoryBinaryStream stream({0xEF, 0x08, 0, 0, 0});
    // Only the marker byte is consumed before the null return.
    EXPECT_EQ(nullptr, CGenericMessage::Deserialize(stream, test::MakePool()));
    EXPECT_EQ(4u, stream.Remaining());
}

TEST(CGenericMessage, RefusesBrokenHeadsAndBodiesWithTheirTexts)
{
    struct Case {
        bytes_t bytes;
        std::string text;
    };
    // The cases are, in order: no marker, a short body size, a zero body size, a wrong identifier,
    // a body too short for its head, a missing item, a truncated value, negative lengths for both
    // string kinds, a huge length that must not wrap, and a blob whose length is missing after the
    // body.
    const Case cases[] = {
        {{}, "Failed to retrieve value from the binary stream: received less bytes (0) than expected (1)."},
        {{0xEE, 0x08, 0x00},
         "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4)."},
        {{0xEE, 0, 0, 0, 0}, "Failed to read from stream"},
        {{0xEE, 0x08, 0, 0, 0, 0x0F, 0x71, 0x83, 0x78, 0, 0, 0, 0},
         "CGenericMessage::Deserialize(): Identifier of {CGenericMessage} class is incorrect"},
        {{0xEE, 0x04, 0, 0, 0, 0x0F, 0x71, 0x83, 0x77},
         "CSerializationStream::Read(): Failed to read from buffer, not enough data"},
        {Message(1, {}), "CSerializationStream::Read(): Failed to read from buffer, not enough data"},
        {Message(1, {0x01, 0, 0, 0, 0x07, 0x01, 0x00}),
         "CSerializationStream::Read(): Failed to read from buffer, not enough data"},
        {Message(1, {0x01, 0, 0, 0, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF}),
         "String::Read(): Failed to read string with negative length"},
        {Message(1, {0x01, 0, 0, 0, 0x0D, 0x00, 0x00, 0x00, 0x80}),
         "WString::Read(): Failed to read string with negative length"},
        // A count near 2^31 must not wrap the bounds check.
        {Message(1, {0x01, 0, 0, 0, 0x0C, 0xFC, 0xFF, 0xFF, 0x7F, 'a'}),
         "CSerializationStream::Read(): Failed to read from buffer, not enough data"},
        {Message(1, {0x01, 0, 0, 0, 0x01}),
         "Failed to retrieve value from the binary stream: received less bytes (0) than expected (4)."},
    };
    for (const Case& c : cases) {
        // Each input must throw runtime_exc_t whose only part is the given message.
        const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { Read(c.bytes); });
        EXPECT_EQ(test::OnlyMessage(c.text), e.GetParts());
    }
}

TEST(CGenericMessage, UnknownTypeCodesFailWithTheCreatorTexts)
{
    test::LogCapture capture;
    struct Case {
        std::uint8_t type;
        std::string text;
    };
    // Code 17 fails as an unknown type, while 0 fails as a type with no creator.
    const Case cases[] = {
        {17, "CGenericMessage::CreateDataItemByType: Failed to create message data item. Unknown type specified '17'."},
        {0, "CGenericMessage::CreateDataItemByType: Failed to find a creator for message data item type '0'"},
    };
    for (const Case& c : cases) {
        const auto e = test::ThrownBy<exc::CZorvoInternalError>([&] { Read(Message(1, {1, 0, 0, 0, c.type})); });
        EXPECT_EQ(c.text, e.GetParts().front().text);
    }
}

TEST(CGenericMessage, ASizeAboveTheCapIsRefusedBeforeItsBytesAreAwaited)
{
    test::LogCapture capture;
    struct Case {
        std::uint64_t cap;
        bytes_t bytes;
        std::string text;
    };
    const bytes_t blobItem = {0x01, 0, 0, 0, 0x01};
    // Four 0xFF bytes of body size are reported as 2^64 - 1, and a cap of 2^40 is reported as
    // 2147483643. The third case is one byte over a 64 MiB cap, and the last two announce a blob
    // length after the body.
    const Case cases[] = {
        {64ull << 20,
         {0xEE, 0xFF, 0xFF, 0xFF, 0xFF},
         "Failed to create blob. Max blob size: [67108864], New blob size: [18446744073709551615]"},
        {1ull << 40,
         {0xEE, 0xFF, 0xFF, 0xFF, 0xFF},
         "Failed to create blob. Max blob size: [2147483643], New blob size: [18446744073709551615]"},
        {64ull << 20,
         {0xEE, 0x01, 0x00, 0x00, 0x04},
         "Failed to create blob. Max blob size: [67108864], New blob size: [67108865]"},
        {1ull << 40, test::Concat(Message(1, blobItem), {0xFB, 0xFF, 0xFF, 0x7F}),
         "Failed to resize buffer. Max blob size: [2147483643], New blob size: [2147483643]"},
        {1000, test::Concat(Message(1, blobItem), {0xE9, 0x03, 0, 0}),
         "Failed to resize buffer. Max blob size: [1000], New blob size: [1001]"},
    };
    for (const Case& c : cases) {
        CCommonLibSettings settings;
        settings.maxMessageDataSize = c.cap;
        CCommonLibSettings::ScopedTestOverride override(settings);
        // A fresh recording pool per case makes Largest() reflect only that case.
        const auto pool = boost::make_shared<test::RecordingPool>();
        const auto e = test::ThrownBy<exc::CZorvoInternalError>([&] { Read(c.bytes, pool); });
        EXPECT_EQ(c.text, e.GetParts().front().text);
        // At most the small body of the message itself.
        EXPECT_LE(pool->Largest(), 13u) << c.text;
    }
}

TEST(CGenericMessage, TakesAnnouncedBytesInStepsAsTheyArrive)
{
    // 20 bytes that announce a body of 60 MiB, then a blob of 60 MiB.
    const auto pool = boost::make_shared<test::RecordingPool>();
    bytes_t body = {0xEE, 0x00, 0x00, 0xC0, 0x03};
    // Only 15 bytes follow the head, yet no request may exceed 64 KiB. Room is taken in steps as
    // bytes arrive, not all at once for the announced size.
    body.resize(20, 0x5A);
    EXPECT_THROW(Read(body, pool), exc::exc_base_t);
    EXPECT_EQ(64u * 1024, pool->Largest());

    bytes_t blob = test::Concat(Message(1, {0x01, 0, 0, 0, 0x01}), {0x00, 0x00, 0xC0, 0x03});
    blob.resize(blob.size() + 100000, 0x5A);
    EXPECT_THROW(Read(blob, pool), exc::exc_base_t);
    // Only 100000 blob bytes arrive, so the largest request must stay within twice that.
    EXPECT_LE(pool->Largest(), 2u * 100000);
}

}  // namespace
