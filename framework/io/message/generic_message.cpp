/*
 * Writes a generic message as one contiguous head and body followed by the blob values, and reads
 * it back in the same order. Serialize sizes the body with BodySize and fills a pool blob with the
 * marker, body size, magic, item count and each item's id, type and non-blob value. It writes that
 * blob in one call, then lets each blob item write itself to the stream. Deserialize reads the
 * marker and the size, loads the whole body into a blob, checks the magic and rebuilds the items
 * through CreateDataItemByType. Non-blob values come from the body and blob values from the stream
 * after it.
 */
#include "framework/io/message/generic_message.h"

#include "framework/exc/exc_base.h"
#include "framework/format/format.h"
#include "framework/io/message/binary_stream.h"
#include "framework/io/message/blob.h"
#include "framework/io/message/message_items.h"
#include "framework/io/message/received_length.h"
#include "framework/io/message/serialization_stream.h"

#include <boost/make_shared.hpp>

#include <array>

namespace io {
namespace message {
namespace {

// This first byte alone decides whether the stream holds a generic message; for any other value
// Deserialize returns empty instead of throwing.
constexpr std::uint8_t kMarker = 0xEE;
constexpr std::uint32_t kMagic = 0x7783710F;
// Marker and BodySize come before the body.
constexpr std::uint64_t kHeadSize = 5;
// Magic and ItemCount open the body; each item has its Id and Type.
constexpr std::uint64_t kBodyHeadSize = 8;
// A uint32 id (4 bytes) plus a one-byte type code.
constexpr std::uint64_t kItemHeadSize = 5;

using creator_t = boost::shared_ptr<IMessageData> (*)();

template <typename Item>
boost::shared_ptr<IMessageData> Create()
{
    return boost::make_shared<Item>();
}

// Indexed by type code; Blob needs a pool and is made apart.
const std::array<creator_t, kLastDataType + 1> kCreators = {
    nullptr,        nullptr,         Create<Int8>,  Create<UInt8>,   Create<Int16>,   Create<UInt16>,
    Create<Int32>,  Create<UInt32>,  Create<Int64>, Create<UInt64>,  Create<Float32>, Create<Float64>,
    Create<String>, Create<WString>, Create<Guid>,  Create<Boolean>, Create<Time>,
};

// Copies the value's in-memory bytes, so each field's width follows the argument type: the marker
// takes 1 byte, and the size, magic, count and ids take 4 each.
template <typename T>
void Put(CSerializationStream& out, T value)
{
    out.Write(&value, sizeof(value));
}

template <typename T>
T Take(CSerializationStream& in)
{
    T value{};
    in.Read(&value, sizeof(value));
    return value;
}

}  // namespace

void CGenericMessage::Set(std::uint32_t id, boost::shared_ptr<IMessageData> item)
{
    // Refusing null keeps every stored item non-null; BodySize and Serialize dereference items
    // without checking.
    if (!item)
        throw exc::runtime_exc_t("CGenericMessage::Set(): Incorrect parameter <value: {null}>");
    items_[id] = std::move(item);
}

boost::shared_ptr<IMessageData> CGenericMessage::Get(std::uint32_t id) const
{
    const auto found = items_.find(id);
    return found != items_.end() ? found->second : boost::shared_ptr<IMessageData>();
}

std::string CGenericMessage::ToString() const
{
    return MessageHeaderText(GetHeader());
}

std::uint64_t CGenericMessage::BodySize() const
{
    // Example: an Int32 and a three-byte String give 8 + (5 + 4) + (5 + 3 + 4) = 29. A blob item
    // adds only its 5-byte head, because its value travels after the body.
    std::uint64_t size = kBodyHeadSize;
    for (const auto& entry : items_) {
        const IMessageData& item = *entry.second;
        size += kItemHeadSize + (item.GetType() == kTypeBlob ? 0 : item.GetSize());
    }
    return size;
}

void CGenericMessage::Serialize(IBinaryStream& stream, const boost::shared_ptr<block::bufs_pool_t>& pool) const
{
    // Computed in 64 bits: a body too large for the format fails the blob's
    // size limit instead of wrapping.
    const std::uint64_t bodySize = BodySize();
    // The head blob holds the marker, the size field and the body together, so a 29-byte body
    // gives a 34-byte blob.
    const auto head = boost::make_shared<Blob>(pool, kHeadSize + bodySize, true);
    CSerializationStream out(head);
    Put(out, kMarker);
    Put(out, static_cast<std::int32_t>(bodySize));
    Put(out, kMagic);
    Put(out, static_cast<std::int32_t>(items_.size()));
    // Both loops walk the map in ascending id order. Blob values therefore follow in the order the
    // body lists their items, and ReadItem depends on that order.
    for (const auto& entry : items_) {
        Put(out, entry.first);
        Put(out, entry.second->GetType());
        if (entry.second->GetType() != kTypeBlob)
            entry.second->Write(out);
    }
    stream.Write(head->GetData(), static_cast<std::size_t>(head->GetLength()));
    for (const auto& entry : items_) {
        if (entry.second->GetType() == kTypeBlob)
            entry.second->Write(stream);
    }
}

boost::shared_ptr<CGenericMessage> CGenericMessage::Deserialize(IBinaryStream& stream,
                                                                const boost::shared_ptr<block::bufs_pool_t>& pool)
{
    std::uint8_t marker = 0;
    stream.ReadValue(&marker, sizeof(marker));
    if (marker != kMarker)
        return boost::shared_ptr<CGenericMessage>();
    std::int32_t bodySize = 0;
    stream.ReadValue(&bodySize, sizeof(bodySize));
    // A body always holds at least the magic and the item count, so a zero size cannot come from
    // Serialize and is refused.
    if (bodySize == 0)
        throw exc::runtime_exc_t("Failed to read from stream");
    // Widened with its sign, so a negative size fails the size check.
    const auto length = static_cast<std::uint64_t>(static_cast<std::int64_t>(bodySize));
    detail::CheckReceivedLength(length, "Failed to create blob. Max blob size: [{}], New blob size: [{}]");

    // The whole body is loaded before parsing, so item heads and non-blob values are read from
    // memory; only blob values still come from the stream.
    const auto body = boost::make_shared<Blob>(pool);
    body->ReadContent(stream, length);
    CSerializationStream in(body);
    if (Take<std::uint32_t>(in) != kMagic)
        throw exc::runtime_exc_t("CGenericMessage::Deserialize(): Identifier of {CGenericMessage} class is incorrect");
    // A negative count reads no items.
    const auto itemCount = Take<std::int32_t>(in);
    const auto message = boost::make_shared<CGenericMessage>();
    for (std::int32_t i = 0; i < itemCount; ++i)
        message->ReadItem(in, stream, pool);
    return message;
}

void CGenericMessage::ReadItem(CSerializationStream& body, IBinaryStream& stream,
                               const boost::shared_ptr<block::bufs_pool_t>& pool)
{
    const auto id = Take<std::uint32_t>(body);
    const auto type = Take<std::uint8_t>(body);
    const boost::shared_ptr<IMessageData> item = CreateDataItemByType(type, pool);
    // Blob values follow the body, in item order.
    if (type == kTypeBlob)
        item->Read(stream);
    else
        item->Read(body);
    // If the stream repeats an id, the last item read under it is kept.
    items_[id] = item;
}

boost::shared_ptr<IMessageData> CGenericMessage::CreateDataItemByType(std::uint8_t type,
                                                                      const boost::shared_ptr<block::bufs_pool_t>& pool)
{
    // Type 0 passes this check, but it has no creator, so it fails at the next check.
    if (type > kLastDataType)
        throw exc::CZorvoInternalError(strings::Format(
            "CGenericMessage::CreateDataItemByType: Failed to create message data item. Unknown type specified '{}'.",
            static_cast<unsigned int>(type)));
    if (type == kTypeBlob)
        return boost::make_shared<Blob>(pool);
    if (!kCreators[type])
        throw exc::CZorvoInternalError(strings::Format(
            "CGenericMessage::CreateDataItemByType: Failed to find a creator for message data item type '{}'",
            static_cast<unsigned int>(type)));
    return kCreators[type]();
}

}  // namespace message
}  // namespace io
