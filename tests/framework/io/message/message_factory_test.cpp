/*
 * Tests the factory for the framework message classes, the class names and the exception message.
 * Create checks the header's class and sequence, then reads either a generic message or an
 * exception message from the stream and pool. A failure is rethrown with an added trace part. An
 * exception message carries a sequence and a byte payload, written as a four-byte length followed
 * by the bytes.
 */
#include "framework/io/message/exception_message.h"
#include "framework/io/message/generic_message.h"
#include "framework/io/message/generic_message_factory.h"
#include "framework/io/message/message_items.h"
#include "framework/system/settings.h"

#include "message_test_support.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace io::message;
using test::bytes_t;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The default argument gives each call a new pool.
boost::shared_ptr<IMessage> Create(const SMessageHeader& header, const bytes_t& bytes,
                                   const boost::shared_ptr<io::block::bufs_pool_t>& pool = test::MakePool())
{
    test::CMemoryBinaryStream stream(bytes);
    return CGenericMessageFactory().Create(header, stream, pool);
}

TEST(GetMessageClassName, NamesTheKnownClassesAndNumbersTheOthers)
{
    const std::pair<std::int32_t, std::string> names[] = {
        {0, "Generic message"},
        {1, "Exception message"},
        {100, "NAS Main extent message"},
        {101, "NAS Main Meta extent message"},
        {102, "NAS Main Data extent message"},
        {103, "NAS Secondary extent message"},
        {104, "NAS Secondary Meta extent message"},
        {105, "NAS Secondary Data extent message"},
        {106, "NAS Proxy message"},
        {107, "NAS Master message"},
        {2, "Unknown message class (2)"},
        {108, "Unknown message class (108)"},
        {-1, "Unknown message class (-1)"},
    };
    // Known classes get fixed names, and any other number, including negative ones, is named with
    // the number itself.
    for (const auto& name : names)
        EXPECT_EQ(name.second, GetMessageClassName(name.first));
}

TEST(CGenericMessageFactory, RefusesWrongHeadersWithTextAndTrace)
{
    struct Case {
        SMessageHeader header;
        std::string text;
    };
    // A generic message must have sequence 0. Class 106 has a name but this factory does not
    // create it, and class 2 is not known at all.
    const Case cases[] = {
        {{0, 7}, "Invalid generic message sequence number: 7"},
        {{0, -1}, "Invalid generic message sequence number: -1"},
        {{106, 0}, "Invalid message class: NAS Proxy message"},
        {{2, 0}, "Invalid message class: Unknown message class (2)"},
    };
    for (const Case& c : cases) {
        // Each refusal has exactly two parts: the text, then the factory's trace.
        const auto e = test::ThrownBy<exc::runtime_exc_t>([&] { Create(c.header, {0xEE}); });
        EXPECT_THAT(e.GetParts(),
                    ElementsAre(test::Message(c.text), test::Trace("Failed to deserialize generic message")));
    }
}

TEST(CGenericMessageFactory, ReadsGenericMessagesOfSequenceZero)
{
    CGenericMessage message;
    message.Set(3, boost::make_shared<Int16>(-5));
    const auto read = boost::dynamic_pointer_cast<CGenericMessage>(Create({0, 0}, test::Serialized(message)));
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(-5, read->GetAs<Int16>(3)->GetValue());
    // A stream that does not start with the marker yields null, not an error.
    EXPECT_EQ(nullptr, Create({0, 0}, {0x00}));
}

TEST(CGenericMessageFactory, AFailureKeepsItsClassAndGetsTheTrace)
{
    test::LogCapture capture;
    const auto e = test::ThrownBy<exc::CZorvoInternalError>([] {
        // The unknown item type raises an internal error, and the factory keeps that exception
        // type while appending its trace as the last part.
        Create({0, 0}, {0xEE, 0x0E, 0, 0, 0, 0x0F, 0x71, 0x83, 0x77, 1, 0, 0, 0, 1, 0, 0, 0, 0x11, 0});
    });
    EXPECT_EQ(test::Trace("Failed to deserialize generic message"), e.GetParts().back());

    // The empty stream fails on the marker read, and the trace follows the original text.
    const auto empty = test::ThrownBy<exc::runtime_exc_t>([] { Create({0, 0}, {}); });
    EXPECT_THAT(
        test::PartTexts(empty),
        ElementsAre("Failed to retrieve value from the binary stream: received less bytes (0) than expected (1).",
                    "Failed to deserialize generic message"));
}

TEST(CExceptionMessage, TravelsAsLengthAndPayloadUnderItsSequence)
{
    const auto payload = boost::make_shared<std::vector<char>>(std::vector<char>{'e', 'r', 'r'});
    const CExceptionMessage message(payload, 12);
    EXPECT_EQ(1, message.GetClass());
    EXPECT_EQ(12, message.GetHeader().sequence);
    const bytes_t bytes = test::Serialized(message);
    // The bytes are the length 3 and the payload. The sequence travels in the header, not in these
    // bytes.
    EXPECT_THAT(bytes, ElementsAre(3, 0, 0, 0, 'e', 'r', 'r'));

    const auto read = boost::dynamic_pointer_cast<CExceptionMessage>(Create({1, 12}, bytes));
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(12, read->GetSequence());
    EXPECT_EQ(*payload, *read->GetPayload());

    // A null payload is written as a zero length and reads back as an empty payload, not a null
    // one.
    EXPECT_THAT(test::Serialized(CExceptionMessage(nullptr, 0)), ElementsAre(0, 0, 0, 0));
    EXPECT_TRUE(boost::dynamic_pointer_cast<CExceptionMessage>(Create({1, 0}, {0, 0, 0, 0}))->GetPayload()->empty());
}

TEST(CExceptionMessage, APayloadLengthAboveTheCapIsRefusedBeforeItsBytesAreAwaited)
{
    test::LogCapture capture;
    const auto pool = boost::make_shared<test::RecordingPool>();
    // Four 0xFF bytes read as 4294967295, which is above the default 64 MiB cap, and the refusal
    // comes before any request to the pool.
    const auto e = test::ThrownBy<exc::CZorvoInternalError>([&] { Create({1, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, pool); });
    EXPECT_EQ("Failed to create blob. Max blob size: [67108864], New blob size: [4294967295]",
              e.GetParts().front().text);
    EXPECT_EQ(0u, pool->Requests());

    // Below the cap, room follows the bytes that arrived.
    bytes_t announced = {0x00, 0x00, 0x00, 0x03};
    announced.resize(4 + 1000, 'p');
    // Only 1000 of the announced bytes arrive, so no request may exceed 64 KiB.
    EXPECT_THROW(Create({1, 0}, announced, pool), exc::exc_base_t);
    EXPECT_EQ(64u * 1024, pool->Largest());
}

TEST(IMessage, TextNamesTheClassAndTheSequence)
{
    EXPECT_EQ("Class: Generic message, Sequence: 0", CGenericMessage().ToString());
    EXPECT_EQ("Class: Exception message, Sequence: 12", CExceptionMessage(nullptr, 12).ToString());
    // A sequence of -1 prints as 2^64 - 1, so the text shows it as an unsigned 64-bit value.
    EXPECT_EQ("Class: Exception message, Sequence: 18446744073709551615", CExceptionMessage(nullptr, -1).ToString());
}

}  // namespace
