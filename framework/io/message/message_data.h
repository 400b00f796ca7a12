#pragma once
// A typed value of a generic message: one of the sixteen item classes, made
// empty and filled from a byte stream or a message body.

#include <cstdint>
#include <string>

namespace io {

class IBinaryStream;

namespace message {

class CSerializationStream;

// Type codes as they appear in the bytes of a message.
enum message_data_type_t : std::uint8_t {
    kTypeBlob = 1,
    kTypeInt8,
    kTypeUInt8,
    kTypeInt16,
    kTypeUInt16,
    kTypeInt32,
    kTypeUInt32,
    kTypeInt64,
    kTypeUInt64,
    kTypeFloat32,
    kTypeFloat64,
    kTypeString,
    kTypeWString,
    kTypeGuid,
    kTypeBoolean,
    kTypeTime,
    kLastDataType = kTypeTime
};

class IMessageData {
public:
    virtual ~IMessageData() = default;
    virtual std::uint8_t GetType() const = 0;
    // Bytes of the value as written.
    virtual std::uint64_t GetSize() const = 0;
    virtual void Write(IBinaryStream& stream) const = 0;
    virtual void Write(CSerializationStream& stream) const = 0;
    virtual void Read(IBinaryStream& stream) = 0;
    virtual void Read(CSerializationStream& stream) = 0;
    virtual std::string ToString() const = 0;
};

}  // namespace message
}  // namespace io
