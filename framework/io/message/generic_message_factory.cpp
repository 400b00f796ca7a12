/*
 * Sends a header to the reader of its class and tags any failure with one trace text. A generic
 * message must carry sequence 0, the value CGenericMessage puts in its own header. Exception
 * messages go to CExceptionMessage::Read, and any other class throws with its name.
 */
#include "framework/io/message/generic_message_factory.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/io/message/exception_message.h"
#include "framework/io/message/generic_message.h"
#include "framework/strings/number_text.h"

namespace io {
namespace message {
namespace {

boost::shared_ptr<IMessage> CreateMessage(const SMessageHeader& header, IBinaryStream& stream,
                                          const boost::shared_ptr<block::bufs_pool_t>& pool)
{
    switch (header.messageClass) {
    case kGenericMessageClass:
        // A nonzero sequence is rejected before any body byte is read.
        if (header.sequence != 0)
            throw exc::runtime_exc_t("Invalid generic message sequence number: %1",
                                     strings::ToString(static_cast<long long>(header.sequence)));
        return CGenericMessage::Deserialize(stream, pool);
    case kExceptionMessageClass: return CExceptionMessage::Read(header, stream, pool);
    default: throw exc::runtime_exc_t("Invalid message class: %1", GetMessageClassName(header.messageClass));
    }
}

}  // namespace

boost::shared_ptr<IMessage> CGenericMessageFactory::Create(const SMessageHeader& header, IBinaryStream& stream,
                                                           const boost::shared_ptr<block::bufs_pool_t>& pool)
{
    // The catch covers the class and sequence checks above as well as stream and parse errors.
    try {
        return CreateMessage(header, stream, pool);
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to deserialize generic message", e);
    }
}

}  // namespace message
}  // namespace io
