#pragma once
// An in-memory byte stream for message tests: reads come from a byte vector,
// writes are collected. A short Read or Write fails with exc::runtime_exc_t
// and takes nothing; ReadSome and WriteSome return what they could.

#include "framework/io/message/binary_stream.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace test {

class CMemoryBinaryStream : public io::IBinaryStream {
public:
    explicit CMemoryBinaryStream(std::vector<std::uint8_t> input = std::vector<std::uint8_t>());

    void Read(void* data, std::size_t size) override;
    void Write(const void* data, std::size_t size) override;
    std::size_t ReadSome(void* data, std::size_t size) override;
    std::size_t WriteSome(const void* data, std::size_t size) override;

    // Bytes the stream accepts from now on, to test short writes.
    void SetWriteLimit(std::size_t bytes) { writeLimit_ = bytes; }

    const std::vector<std::uint8_t>& Written() const { return written_; }
    std::size_t Remaining() const { return input_.size() - position_; }

private:
    std::size_t Take(void* data, std::size_t size);
    void Append(const void* data, std::size_t size);

    std::vector<std::uint8_t> input_;
    std::size_t position_ = 0;
    std::vector<std::uint8_t> written_;
    std::size_t writeLimit_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace test
