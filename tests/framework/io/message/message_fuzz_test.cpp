// Seeded round trips and damaged inputs: whatever arrives, reading gives a
// message, no message or a framework exception, and never asks the pool for
// more than the cap.

#include "framework/exc/exc_base.h"
#include "framework/io/message/blob.h"
#include "framework/io/message/generic_message.h"
#include "framework/io/message/message_items.h"
#include "framework/system/settings.h"

#include "message_test_support.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>

namespace {

using namespace io::message;
using test::bytes_t;

// Builds random messages and items from one seeded mt19937, so a given seed gives the same
// sequence in a given build. Every draw advances that one generator, including draws that callers
// make through Between and Random. Adding, removing or reordering any call therefore changes every
// later value. Blobs take their buffers from the pool passed at construction.
class MessageMaker {
public:
    MessageMaker(std::uint32_t seed, boost::shared_ptr<io::block::bufs_pool_t> pool)
        : random_(seed), pool_(std::move(pool))
    {
    }

    boost::shared_ptr<CGenericMessage> Message()
    {
        const auto message = boost::make_shared<CGenericMessage>();
        // Between is inclusive at both ends, so a message may hold no items at all, and item types
        // are drawn from 1 to 16 with a random 32-bit key each.
        const int count = Between(0, 20);
        for (int i = 0; i < count; ++i)
            message->Set(static_cast<std::uint32_t>(random_()), Item(static_cast<std::uint8_t>(Between(1, 16))));
        return message;
    }

    // Maps a type code to an item with random content. Any code without its own case falls to the
    // default and becomes a Time, which is how Message() reaches type 16; the items test gives
    // Time that code.
    boost::shared_ptr<IMessageData> Item(std::uint8_t type)
    {
        switch (type) {
        case kTypeBlob: return MakeBlob();
        case kTypeInt8: return boost::make_shared<Int8>(static_cast<std::int8_t>(random_()));
        case kTypeUInt8: return boost::make_shared<UInt8>(static_cast<std::uint8_t>(random_()));
        case kTypeInt16: return boost::make_shared<Int16>(static_cast<std::int16_t>(random_()));
        case kTypeUInt16: return boost::make_shared<UInt16>(static_cast<std::uint16_t>(random_()));
        case kTypeInt32: return boost::make_shared<Int32>(static_cast<std::int32_t>(random_()));
        case kTypeUInt32: return boost::make_shared<UInt32>(static_cast<std::uint32_t>(random_()));
        // Int64, UInt64 and Time take 64 bits from Wide, since one mt19937 draw gives only 32
        // bits.
        case kTypeInt64: return boost::make_shared<Int64>(static_cast<std::int64_t>(Wide()));
        case kTypeUInt64: return boost::make_shared<UInt64>(Wide());
        case kTypeFloat32:
            // The bounded ranges give finite values only, for both the float and the double case.
            return boost::make_shared<Float32>(std::uniform_real_distribution<float>(-1e6f, 1e6f)(random_));
        case kTypeFloat64:
            return boost::make_shared<Float64>(std::uniform_real_distribution<double>(-1e300, 1e300)(random_));
        case kTypeString: return boost::make_shared<String>(Text<char>());
        case kTypeWString: return boost::make_shared<WString>(Text<wchar_t>());
        case kTypeGuid: return MakeGuid();
        case kTypeBoolean: return boost::make_shared<Boolean>(Between(0, 1) == 1);
        default: return boost::make_shared<Time>(Wide());
        }
    }

    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::mt19937& Random() { return random_; }

private:
    // Two 32-bit draws, with the first in the high half; for example, draws 0x1 and 0x2 give
    // 0x0000000100000002.
    std::uint64_t Wide() { return (static_cast<std::uint64_t>(random_()) << 32) | random_(); }

    // Makes 0 to 40 characters, each drawn from 1 to 0xD7FF. For wchar_t the values are never zero
    // and stay below the surrogate range, which starts at 0xD800. For char the cast keeps only the
    // low byte.
    template <typename Char>
    std::basic_string<Char> Text()
    {
        std::basic_string<Char> text(static_cast<std::size_t>(Between(0, 40)), Char());
        for (Char& c : text)
            c = static_cast<Char>(Between(1, 0xD7FF));
        return text;
    }

    boost::shared_ptr<IMessageData> MakeBlob()
    {
        // The length runs from 0 to 3000, and each byte is filled from the generator; a
        // zero-length blob runs no loop iterations.
        const auto blob = boost::make_shared<Blob>(pool_, static_cast<std::uint64_t>(Between(0, 3000)));
        for (std::uint64_t i = 0; i < blob->GetLength(); ++i)
            blob->GetData()[i] = static_cast<char>(random_());
        return blob;
    }

    boost::shared_ptr<IMessageData> MakeGuid()
    {
        // Fills the GUID one byte at a time through a byte pointer, so every byte is random
        // whatever the field layout.
        GUID id;
        for (std::size_t i = 0; i < sizeof(id); ++i)
            reinterpret_cast<std::uint8_t*>(&id)[i] = static_cast<std::uint8_t>(random_());
        return boost::make_shared<Guid>(id);
    }

    std::mt19937 random_;
    boost::shared_ptr<io::block::bufs_pool_t> pool_;
};

// Compares the items by key and by each item's written bytes rather than by typed value, so one
// helper covers every item type. An ASSERT here returns only from this helper, not from the
// calling test.
void ExpectSameItems(const CGenericMessage& expected, const CGenericMessage& actual)
{
    ASSERT_EQ(expected.GetItems().size(), actual.GetItems().size());
    for (const auto& entry : expected.GetItems()) {
        const auto other = actual.Get(entry.first);
        ASSERT_NE(nullptr, other) << entry.first;
        EXPECT_EQ(entry.second->GetType(), other->GetType());
        EXPECT_EQ(test::ItemBytes(*entry.second), test::ItemBytes(*other)) << entry.second->ToString();
    }
}

// Round-trips 150 messages made from a fixed seed. Each message must read back with equal items,
// write back to identical bytes and consume the whole stream. The set of types seen must reach 16,
// so a change to the maker's draws that drops a type fails here.
TEST(MessageRoundTrip, MessagesOfAllSixteenTypesReadBackEqual)
{
    const auto pool = test::MakePool();
    MessageMaker maker(20240611, pool);
    std::set<std::uint8_t> types;
    for (int i = 0; i < 150; ++i) {
        const auto message = maker.Message();
        for (const auto& entry : message->GetItems())
            types.insert(entry.second->GetType());
        const bytes_t bytes = test::Serialized(*message, pool);
        test::CMemoryBinaryStream stream(bytes);
        const auto read = CGenericMessage::Deserialize(stream, pool);
        ASSERT_NE(nullptr, read);
        ExpectSameItems(*message, *read);
        // Writing the read message again must reproduce the first bytes exactly, which checks the
        // message framing as well as the per-item bytes.
        EXPECT_EQ(bytes, test::Serialized(*read, pool));
        EXPECT_EQ(0u, stream.Remaining());
    }
    EXPECT_EQ(16u, types.size());
}

// The three results that the fuzz test counts for each damaged input.
enum class outcome_t { message, noMessage, failure };

// Reads one damaged input; fails the test on anything but a message, no
// message or an exception of the framework.
outcome_t ReadDamaged(const bytes_t& input, const boost::shared_ptr<test::RecordingPool>& pool)
{
    test::CMemoryBinaryStream stream(input);
    try {
        // A null return counts as no message. The framework's exception base is caught first. Any
        // other std::exception is reported as a test failure but still counted, so the loop goes
        // on. Exceptions that derive from neither type leave the test.
        return CGenericMessage::Deserialize(stream, pool) ? outcome_t::message : outcome_t::noMessage;
    } catch (const exc::exc_base_t&) {
        return outcome_t::failure;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "foreign exception: " << e.what();
        return outcome_t::failure;
    }
}

// Picks one of four kinds of damage with the shared generator: truncation to 0..size bytes, where
// the full length leaves the input unchanged; 1 to 4 random byte overwrites; one value from a
// fixed list written at a random offset; or fresh random input of up to 64 bytes.
bytes_t Damaged(MessageMaker& maker, const bytes_t& valid)
{
    bytes_t input = valid;
    switch (maker.Between(0, 3)) {
    case 0: input.resize(static_cast<std::size_t>(maker.Between(0, static_cast<int>(input.size())))); break;
    case 1:
        // The empty check keeps Between from being called with a high bound of -1.
        for (int flips = maker.Between(1, 4); flips > 0 && !input.empty(); --flips)
            input[static_cast<std::size_t>(maker.Between(0, static_cast<int>(input.size()) - 1))] =
                static_cast<std::uint8_t>(maker.Random()());
        break;
    case 2: {
        // An extreme 32-bit value where a size, count or length may stand.
        const std::uint32_t values[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFB, 0x04000001, 0x03FFFFFF};
        const std::uint32_t value = values[maker.Between(0, 5)];
        // Inputs shorter than 4 bytes come back unchanged. The offset range 0..size-4 keeps all
        // four written bytes inside the input.
        if (input.size() >= 4) {
            const auto at = static_cast<std::size_t>(maker.Between(0, static_cast<int>(input.size()) - 4));
            std::memcpy(&input[at], &value, 4);
        }
        break;
    }
    default:
        // Random input of 0 to 64 bytes. Half the time its first byte is set to 0xEE, the same
        // first byte that both hand-built inputs below use.
        input.assign(static_cast<std::size_t>(maker.Between(0, 64)), 0);
        for (std::uint8_t& b : input)
            b = static_cast<std::uint8_t>(maker.Random()());
        if (!input.empty() && maker.Between(0, 1) == 1)
            input[0] = 0xEE;
        break;
    }
    return input;
}

// Damages 20 valid serialized messages in turn over 1500 reads, one damage per read, cycling with
// i % 20. Reads take buffers from a RecordingPool so the largest request can be checked against
// maxMessageDataSize. The maker keeps a separate pool for building the valid messages. The
// captured log is cleared after every read.
TEST(MessageFuzz, DamagedInputsGiveAMessageNoMessageOrAFrameworkException)
{
    test::LogCapture capture;
    const auto pool = boost::make_shared<test::RecordingPool>();
    MessageMaker maker(77, test::MakePool());
    std::vector<bytes_t> valid;
    for (int i = 0; i < 20; ++i)
        valid.push_back(test::Serialized(*maker.Message()));

    std::map<outcome_t, int> outcomes;
    for (int i = 0; i < 1500; ++i) {
        ++outcomes[ReadDamaged(Damaged(maker, valid[static_cast<std::size_t>(i) % valid.size()]), pool)];
        capture.Clear();
    }
    // The damage reaches every way out.
    EXPECT_GT(outcomes[outcome_t::message], 0);
    EXPECT_GT(outcomes[outcome_t::noMessage], 0);
    // Every outcome must occur and failures must exceed 100 of the 1500 reads, so a change to the
    // seed or the damage mix that stops reaching a path fails the test.
    EXPECT_GT(outcomes[outcome_t::failure], 100);
    // At least one request must reach the pool, so the cap check on the next line is not met
    // trivially.
    EXPECT_GT(pool->Requests(), 0u);
    EXPECT_LE(pool->Largest(), CCommonLibSettings::Instance().maxMessageDataSize);

    // A body of almost 2 GiB announced in 20 bytes, and a 2 GiB blob.
    bytes_t body = {0xEE, 0xFF, 0xFF, 0xFF, 0x7F};
    // Padded with zeros to 20 bytes. The cap check after these two reads must still hold, even
    // though both inputs announce sizes far above the cap.
    body.resize(20, 0);
    EXPECT_EQ(outcome_t::failure, ReadDamaged(body, pool));
    EXPECT_EQ(outcome_t::failure,
              ReadDamaged({0xEE, 0x0D, 0, 0, 0, 0x0F, 0x71, 0x83, 0x77, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x80},
                          pool));
    EXPECT_LE(pool->Largest(), CCommonLibSettings::Instance().maxMessageDataSize);
}

}  // namespace
