/*
 * Holds Blob's storage and wire form. The bytes live in a block taken from the pool; the block is
 * created on construction or Resize and refilled in growing steps on Read. On both stream kinds
 * the value is a 32-bit length followed by the raw bytes. The constructor, Resize and the stepwise
 * read all check the length against detail::kBlobSizeLimit first and throw CZorvoInternalError
 * with both sizes in the text.
 */
#include "framework/io/message/blob.h"

#include "framework/exc/exc_base.h"
#include "framework/format/format.h"
#include "framework/io/message/binary_stream.h"
#include "framework/io/message/pooled_buf.h"
#include "framework/io/message/received_length.h"
#include "framework/io/message/serialization_stream.h"
#include "framework/io/message/type_name.h"
#include "framework/strings/number_text.h"

#include <cstring>

namespace io {
namespace message {
namespace {

// strings::Format fills the "{}" pairs in order: the limit first, then the refused length.
constexpr const char* kCreateSizeText = "Failed to create blob. Max blob size: [{}], New blob size: [{}]";
constexpr const char* kResizeSizeText = "Failed to resize buffer. Max blob size: [{}], New blob size: [{}]";

void CheckBlobLength(std::uint64_t length, const char* sizeText)
{
    // The check is >=, so the limit itself is refused and the largest length accepted is one below
    // it.
    if (length >= detail::kBlobSizeLimit)
        throw exc::CZorvoInternalError(strings::Format(sizeText,
                                                       static_cast<unsigned long long>(detail::kBlobSizeLimit),
                                                       static_cast<unsigned long long>(length)));
}

}  // namespace

Blob::Blob(boost::shared_ptr<block::bufs_pool_t> pool, std::uint64_t length, bool zeroFill) : pool_(std::move(pool))
{
    // Checked first, since every buffer, including those that Resize makes later, is taken from
    // this pool.
    if (!pool_)
        throw exc::CZorvoInternalError(NullPointerText<boost::shared_ptr<block::bufs_pool_t>>());
    CheckBlobLength(length, kCreateSizeText);
    // Length 0 leaves buffer_ empty and length_ at 0, so GetData returns null.
    if (length == 0)
        return;
    buffer_ = block::CPooledBuf::Make(static_cast<std::size_t>(length), pool_);
    if (zeroFill)
        std::memset(buffer_->Data(), 0, static_cast<std::size_t>(length));
    length_ = length;
}

void Blob::Resize(std::uint64_t length)
{
    CheckBlobLength(length, kResizeSizeText);
    // Shrinking to a nonzero length keeps the buffer and lowers only length_, so growing back
    // within its size needs no new block; only 0 releases it.
    if (length == 0)
        buffer_.reset();
    else if (!buffer_)
        buffer_ = block::CPooledBuf::Make(static_cast<std::size_t>(length), pool_);
    else if (buffer_->Size() < length)
        buffer_->Resize(static_cast<std::size_t>(length));
    length_ = length;
}

char* Blob::GetData() const
{
    // Checks both the length and the buffer, so a zero length gives null whether or not a buffer
    // is held.
    return length_ != 0 && buffer_ ? buffer_->Data() : nullptr;
}

template <typename ReadFn>
void Blob::ReadInSteps(std::uint64_t length, ReadFn read)
{
    CheckBlobLength(length, kResizeSizeText);
    // Drops the old content, so the loop starts at length_ 0; a read that throws leaves length_ at
    // the bytes completed in earlier steps.
    Resize(0);
    while (length_ < length) {
        // Each step asks the pool for exactly the room it needs; the old
        // buffer goes back to the pool.
        const std::uint64_t target = detail::NextReadTarget(length_, length);
        boost::shared_ptr<buffers::IDataBuffer> grown =
            block::CPooledBuf::Make(static_cast<std::size_t>(target), pool_);
        // Only the bytes already read move into the new block; this step's read fills the rest.
        if (length_ != 0)
            std::memcpy(grown->Data(), buffer_->Data(), static_cast<std::size_t>(length_));
        buffer_ = std::move(grown);
        read(buffer_->Data() + length_, static_cast<std::size_t>(target - length_));
        // length_ advances only after the read returns, so it never counts bytes that were not
        // delivered.
        length_ = target;
    }
}

void Blob::ReadContent(IBinaryStream& stream, std::uint64_t length)
{
    ReadInSteps(length, [&stream](void* data, std::size_t size) { stream.Read(data, size); });
}

void Blob::Write(IBinaryStream& stream) const
{
    // The length goes out as 4 bytes, matching the + 4 in GetSize.
    stream.WriteUInt32(static_cast<std::uint32_t>(length_));
    // An empty blob writes only the length.
    if (length_ != 0)
        stream.Write(GetData(), static_cast<std::size_t>(length_));
}

void Blob::Write(CSerializationStream& stream) const
{
    const auto length = static_cast<std::uint32_t>(length_);
    stream.Write(&length, sizeof(length));
    stream.Write(GetData(), static_cast<std::size_t>(length_));
}

void Blob::Read(IBinaryStream& stream)
{
    std::uint32_t length = 0;
    stream.ReadUInt32(length);
    // The received length goes to detail::CheckReceivedLength, with the resize wording, before any
    // buffer is taken.
    detail::CheckReceivedLength(length, kResizeSizeText);
    ReadContent(stream, length);
}

void Blob::Read(CSerializationStream& stream)
{
    std::uint32_t length = 0;
    stream.Read(&length, sizeof(length));
    detail::CheckReceivedLength(length, kResizeSizeText);
    ReadInSteps(length, [&stream](void* data, std::size_t size) { stream.Read(data, size); });
}

std::string Blob::ToString() const
{
    // The buffer's size can exceed Length after a shrinking Resize; with no buffer it is 0.
    const unsigned long long capacity = buffer_ ? buffer_->Size() : 0;
    return "(Blob) Length = " + strings::ToString(static_cast<unsigned long long>(length_)) +
           ", Capacity = " + strings::ToString(capacity);
}

}  // namespace message
}  // namespace io
