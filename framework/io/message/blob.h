#pragma once
// The Blob item: bytes in a pooled buffer. Its value travels outside the
// message body, so a message never copies blob data into its own buffer.

#include "framework/io/message/bufs_pool.h"
#include "framework/io/message/data_buffer.h"
#include "framework/io/message/message_data.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace io {
namespace message {

class Blob : public IMessageData {
public:
    // `length` bytes over the pool (which must not be null), set to 0 when
    // `zeroFill` is given; lengths from 0x7FFFFFFB up are refused.
    explicit Blob(boost::shared_ptr<block::bufs_pool_t> pool, std::uint64_t length = 0, bool zeroFill = false);
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    // New bytes are not cleared; 0 releases the buffer.
    void Resize(std::uint64_t length);
    // Replaces the content with exactly `length` bytes from the stream. The
    // buffer grows in steps as the bytes arrive, so a length that the stream
    // never delivers costs little memory. The caller checks the length.
    void ReadContent(IBinaryStream& stream, std::uint64_t length);

    std::uint64_t GetLength() const { return length_; }
    // Null while the length is 0.
    char* GetData() const;
    // Empty while the length is 0; its size can exceed the length.
    const boost::shared_ptr<buffers::IDataBuffer>& GetBuffer() const { return buffer_; }
    const boost::shared_ptr<block::bufs_pool_t>& GetPool() const { return pool_; }

    std::uint8_t GetType() const override { return kTypeBlob; }
    std::uint64_t GetSize() const override { return length_ + 4; }
    void Write(IBinaryStream& stream) const override;
    void Write(CSerializationStream& stream) const override;
    void Read(IBinaryStream& stream) override;
    void Read(CSerializationStream& stream) override;
    std::string ToString() const override;

private:
    template <typename ReadFn>
    void ReadInSteps(std::uint64_t length, ReadFn read);

    boost::shared_ptr<block::bufs_pool_t> pool_;
    boost::shared_ptr<buffers::IDataBuffer> buffer_;
    std::uint64_t length_ = 0;
};

}  // namespace message
}  // namespace io
