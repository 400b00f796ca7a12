#pragma once
// A heap buffer for system results of unknown length: it grows by a quarter
// more than asked, so a caller that asks again with a slightly larger size
// rarely reallocates, and it never shrinks.

#include "framework/io/message/data_buffer.h"

#include <cstddef>
#include <cstdint>

namespace buffers {

class CFastBuffer : public IDataBuffer, public IConstDataBuffer {
public:
    CFastBuffer() = default;
    ~CFastBuffer() override;
    CFastBuffer(const CFastBuffer&) = delete;
    CFastBuffer& operator=(const CFastBuffer&) = delete;

    char* Data() override { return data_; }
    std::size_t Size() const override { return static_cast<std::size_t>(size_); }
    const char* Data() const override { return data_; }
    // Keeps the contents; a larger size than the capacity reallocates to
    // size + size / 4 bytes. Throws exc::runtime_exc_t when memory runs out,
    // leaving the buffer as it was.
    void Resize(std::size_t size) override;

    // A new block of size + size / 4 bytes in place of the old one.
    void Allocate(std::size_t size);

    std::uint64_t Capacity() const { return capacity_; }

private:
    char* data_ = nullptr;
    std::uint64_t capacity_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace buffers
