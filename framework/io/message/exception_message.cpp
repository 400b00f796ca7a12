/*
 * Writes and reads the body of an exception message: a uint32 byte count and then that many
 * payload bytes. The sequence number travels in the header, not the body. Serialize takes the
 * count from the payload, using zero when the payload is null, and writes no bytes for an empty
 * payload. Read checks the count against the received-length limit before it takes storage from
 * the pool. It then grows that storage to each target given by detail::NextReadTarget and reads
 * only the bytes up to that target.
 */
#include "framework/io/message/exception_message.h"

#include "framework/exc/exc_base.h"
#include "framework/io/message/binary_stream.h"
#include "framework/io/message/received_length.h"
#include "framework/io/message/type_name.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <limits>

namespace io {
namespace message {

CExceptionMessage::CExceptionMessage(payload_t payload, std::int64_t sequence)
    : payload_(std::move(payload)), sequence_(sequence)
{
}

void CExceptionMessage::Serialize(IBinaryStream& stream, const boost::shared_ptr<block::bufs_pool_t>&) const
{
    const std::size_t length = payload_ ? payload_->size() : 0;
    // A count beyond the uint32 range cannot fit the 4-byte field, so it throws before anything
    // reaches the stream.
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw exc::CRuntimeExcWithStack("unsigned long long", "unsigned int", length);
    stream.WriteUInt32(static_cast<std::uint32_t>(length));
    if (length != 0)
        stream.Write(payload_->data(), length);
}

std::string CExceptionMessage::ToString() const
{
    return MessageHeaderText(GetHeader());
}

boost::shared_ptr<CExceptionMessage> CExceptionMessage::Read(const SMessageHeader& header, IBinaryStream& stream,
                                                             const boost::shared_ptr<block::bufs_pool_t>& pool)
{
    // A null pool is refused before any byte is read from the stream.
    if (!pool)
        throw exc::CZorvoInternalError(NullPointerText<boost::shared_ptr<block::bufs_pool_t>>());
    std::uint32_t length = 0;
    stream.ReadUInt32(length);
    // The limit is checked before storage is taken, so an oversized count throws without
    // allocating.
    detail::CheckReceivedLength(length, "Failed to create blob. Max blob size: [{}], New blob size: [{}]");

    std::uint64_t arrived = 0;
    const std::uint64_t first = detail::NextReadTarget(arrived, length);
    block::shared_block_t payload = pool->Get(static_cast<std::size_t>(first));
    payload->resize(static_cast<std::size_t>(first));
    while (arrived < length) {
        const std::uint64_t target = detail::NextReadTarget(arrived, length);
        payload->resize(static_cast<std::size_t>(target));
        stream.Read(payload->data() + arrived, static_cast<std::size_t>(target - arrived));
        arrived = target;
    }
    // Only the sequence comes from the header; the class has already been matched by the factory
    // that called Read.
    return boost::make_shared<CExceptionMessage>(std::move(payload), header.sequence);
}

}  // namespace message
}  // namespace io
