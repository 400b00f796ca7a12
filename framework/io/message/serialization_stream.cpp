/*
 * Copies bytes into and out of a blob's buffer through a cursor and a 32-bit position, refusing
 * any transfer that would pass the blob's length. Write and Read share the same cursor, so a
 * stream used for both continues from wherever the last call stopped.
 */
#include "framework/io/message/serialization_stream.h"

#include "framework/exc/exc_base.h"
#include "framework/io/message/blob.h"

#include <cstring>

namespace io {
namespace message {

CSerializationStream::CSerializationStream(boost::shared_ptr<Blob> data) : data_(std::move(data))
{
    if (!data_)
        throw exc::runtime_exc_t("CSerializationStream::CSerializationStream(): Incorrect parameter <data: {null}>");
    cursor_ = data_->GetData();
    // A blob stays below 2^31 bytes.
    limit_ = static_cast<std::int32_t>(data_->GetLength());
}

void CSerializationStream::Write(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    // The check throws before any byte is copied, so the cursor and position stay unchanged on
    // failure.
    if (!Fits(count))
        throw exc::runtime_exc_t("CSerializationStream::Write(): Failed to write into buffer, not enough space");
    std::memcpy(cursor_, data, count);
    Advance(count);
}

void CSerializationStream::Read(void* data, std::size_t count)
{
    if (count == 0)
        return;
    if (!Fits(count))
        throw exc::runtime_exc_t("CSerializationStream::Read(): Failed to read from buffer, not enough data");
    std::memcpy(data, cursor_, count);
    Advance(count);
}

bool CSerializationStream::Fits(std::size_t count) const
{
    // Position + count could wrap in 32 bits; the room left cannot.
    return static_cast<std::uint64_t>(count) <= static_cast<std::uint64_t>(limit_ - position_);
}

void CSerializationStream::Advance(std::size_t count)
{
    cursor_ += count;
    // Fits has already bounded count by limit_ minus position_, so this cast cannot overflow.
    position_ += static_cast<std::int32_t>(count);
}

}  // namespace message
}  // namespace io
