#pragma once
// Byte buffers seen through their data pointer and size, so that code filling
// or reading a buffer does not care where its storage comes from.

#include <cstddef>

namespace buffers {

class IDataBuffer {
public:
    virtual ~IDataBuffer() = default;
    // Null while the buffer has no storage.
    virtual char* Data() = 0;
    virtual std::size_t Size() const = 0;
    virtual void Resize(std::size_t size) = 0;
};

class IConstDataBuffer {
public:
    virtual ~IConstDataBuffer() = default;
    virtual const char* Data() const = 0;
    virtual std::size_t Size() const = 0;
};

}  // namespace buffers
