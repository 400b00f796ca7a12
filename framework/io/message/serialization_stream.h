#pragma once
// A bounded cursor over a blob's bytes, for assembling and parsing a message
// body. It never moves past the blob's length. The blob must keep its buffer
// and length while the stream is in use.

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>

namespace io {
namespace message {

class Blob;

class CSerializationStream {
public:
    explicit CSerializationStream(boost::shared_ptr<Blob> data);

    // Throws exc::runtime_exc_t when fewer than `count` bytes are left.
    void Write(const void* data, std::size_t count);
    void Read(void* data, std::size_t count);

    std::int32_t GetPosition() const { return position_; }
    std::int32_t GetLimit() const { return limit_; }

private:
    bool Fits(std::size_t count) const;
    void Advance(std::size_t count);

    boost::shared_ptr<Blob> data_;
    char* cursor_;
    std::int32_t position_ = 0;
    std::int32_t limit_;
};

}  // namespace message
}  // namespace io
