#pragma once
// The exception message: a serialized exception carried as a length and the
// payload bytes, under the sequence number of the request it answers.

#include "framework/io/message/message.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace io {
namespace message {

class CExceptionMessage : public IMessage {
public:
    using payload_t = boost::shared_ptr<std::vector<char>>;

    // A null payload is sent as an empty one.
    CExceptionMessage(payload_t payload, std::int64_t sequence);

    std::int32_t GetClass() const override { return kExceptionMessageClass; }
    SMessageHeader GetHeader() const override { return SMessageHeader{kExceptionMessageClass, sequence_}; }
    void Serialize(IBinaryStream& stream, const boost::shared_ptr<block::bufs_pool_t>& pool) const override;
    std::string ToString() const override;

    const payload_t& GetPayload() const { return payload_; }
    std::int64_t GetSequence() const { return sequence_; }

    // The length and payload that follow a header of class 1. The payload's
    // storage comes from the pool and grows as the bytes arrive.
    static boost::shared_ptr<CExceptionMessage> Read(const SMessageHeader& header, IBinaryStream& stream,
                                                     const boost::shared_ptr<block::bufs_pool_t>& pool);

private:
    payload_t payload_;
    std::int64_t sequence_;
};

}  // namespace message
}  // namespace io
