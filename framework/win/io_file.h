#pragma once
// The framework's interface to an open file.

#include <cstdint>
#include <string>

class IIoFile {
public:
    virtual ~IIoFile() = default;
    // The file's path as UTF-8 text.
    virtual const std::string& GetPath() const = 0;
    virtual std::int64_t GetSize() = 0;
    // Writes all `count` bytes or throws.
    virtual void Write(std::uint64_t count, const void* data) = 0;
    // The bytes read; 0 at the end of the file.
    virtual std::uint64_t Read(void* buffer, std::uint64_t count) = 0;
};
