#pragma once
// The factory of the framework's own message classes: generic messages
// (class 0) and exception messages (class 1). It holds no state.

#include "framework/io/message/message_factory.h"

namespace io {
namespace message {

class CGenericMessageFactory : public IMessageFactory {
public:
    // Failures carry the trace part "Failed to deserialize generic message".
    boost::shared_ptr<IMessage> Create(const SMessageHeader& header, IBinaryStream& stream,
                                       const boost::shared_ptr<block::bufs_pool_t>& pool) override;
};

}  // namespace message
}  // namespace io
