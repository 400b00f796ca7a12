#pragma once
// Makes the message of a known class from the stream that follows its header.

#include "framework/io/message/message.h"

#include <boost/shared_ptr.hpp>

namespace io {
namespace message {

class IMessageFactory {
public:
    virtual ~IMessageFactory() = default;
    // May return an empty pointer when the stream holds no message.
    virtual boost::shared_ptr<IMessage> Create(const SMessageHeader& header, IBinaryStream& stream,
                                               const boost::shared_ptr<block::bufs_pool_t>& pool) = 0;
};

}  // namespace message
}  // namespace io
