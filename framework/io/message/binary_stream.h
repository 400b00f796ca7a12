#pragma once
// The byte stream that carries binary messages. Only the operations that the
// messages call are fixed here; the device beneath and the way a short Read or
// Write fails belong to each implementation.

#include <cstddef>
#include <cstdint>

namespace io {

class IBinaryStream {
public:
    virtual ~IBinaryStream() = default;

    // Exactly `size` bytes, or the implementation's own failure.
    virtual void Read(void* data, std::size_t size) = 0;
    virtual void Write(const void* data, std::size_t size) = 0;
    // One call on the device: up to `size` bytes, returning the count.
    virtual std::size_t ReadSome(void* data, std::size_t size) = 0;
    virtual std::size_t WriteSome(const void* data, std::size_t size) = 0;

    // One ReadSome of `size` bytes; fewer throw exc::runtime_exc_t "Failed to
    // retrieve value from the binary stream: received less bytes (%1) than
    // expected (%2).".
    void ReadValue(void* data, std::size_t size);
    // One WriteSome of `size` bytes; fewer throw exc::runtime_exc_t "Failed to
    // write value to the binary stream: written less bytes (%1) than expected
    // (%2).".
    void WriteValue(const void* data, std::size_t size);

    void ReadUInt32(std::uint32_t& value);
    void WriteUInt32(std::uint32_t value);
};

}  // namespace io
