#pragma once
// The generic message: typed items under 32-bit ids, written and read in the
// framework's self-describing binary format (a marker, the body size, a magic
// number, the items in ascending id order, then the blob values).

#include "framework/io/message/message.h"
#include "framework/io/message/message_data.h"

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>

namespace io {
namespace message {

class CGenericMessage : public IMessage {
public:
    using items_t = std::map<std::uint32_t, boost::shared_ptr<IMessageData>>;

    std::int32_t GetClass() const override { return kGenericMessageClass; }
    SMessageHeader GetHeader() const override { return SMessageHeader{kGenericMessageClass, 0}; }
    // Head and body in one write, then each blob's length and bytes.
    void Serialize(IBinaryStream& stream, const boost::shared_ptr<block::bufs_pool_t>& pool) const override;
    std::string ToString() const override;

    // Replaces an item already stored under the id; a null item is refused.
    void Set(std::uint32_t id, boost::shared_ptr<IMessageData> item);
    // Empty when no item has the id.
    boost::shared_ptr<IMessageData> Get(std::uint32_t id) const;
    // Empty when no item has the id or it is of another class.
    template <typename Item>
    boost::shared_ptr<Item> GetAs(std::uint32_t id) const
    {
        return boost::dynamic_pointer_cast<Item>(Get(id));
    }
    const items_t& GetItems() const { return items_; }

    // One message from the stream; empty when the stream does not start with
    // the marker. Throws on anything else that is not a whole message.
    static boost::shared_ptr<CGenericMessage> Deserialize(IBinaryStream& stream,
                                                          const boost::shared_ptr<block::bufs_pool_t>& pool);

    // A new empty item of the type; Blob items are bound to the pool.
    static boost::shared_ptr<IMessageData> CreateDataItemByType(std::uint8_t type,
                                                                const boost::shared_ptr<block::bufs_pool_t>& pool);

private:
    std::uint64_t BodySize() const;
    void ReadItem(CSerializationStream& body, IBinaryStream& stream, const boost::shared_ptr<block::bufs_pool_t>& pool);

    items_t items_;
};

}  // namespace message
}  // namespace io
