#pragma once
// Messages: what a transport sends after a header of class and sequence
// number, and the names of the message classes for texts.

#include "framework/io/message/bufs_pool.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace io {

class IBinaryStream;

namespace message {

// Class ids with message types in this system.
constexpr std::int32_t kGenericMessageClass = 0;
constexpr std::int32_t kExceptionMessageClass = 1;

struct SMessageHeader {
    std::int32_t messageClass = 0;
    std::int64_t sequence = 0;
};

class IMessage {
public:
    virtual ~IMessage() = default;
    virtual std::int32_t GetClass() const = 0;
    virtual SMessageHeader GetHeader() const = 0;
    virtual void Serialize(IBinaryStream& stream, const boost::shared_ptr<block::bufs_pool_t>& pool) const = 0;
    // "Class: <class name>, Sequence: <sequence>".
    virtual std::string ToString() const = 0;
};

// "Generic message", "NAS Proxy message", ... or "Unknown message class (<id>)".
std::string GetMessageClassName(std::int32_t messageClass);

// The ToString text of a message with this header.
std::string MessageHeaderText(const SMessageHeader& header);

}  // namespace message
}  // namespace io
