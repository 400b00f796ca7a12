#pragma once
// The flat byte form that exceptions are written to and read from: integers
// little-endian, strings as a 32-bit byte count and the bytes, no padding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes at a position into a vector that its creator owns. The vector grows in
// whole MiB, zero-filled, so it is usually longer than the data: the position,
// not the vector's size, is the data length.
class CBufWriter {
public:
    explicit CBufWriter(std::vector<std::uint8_t>& buffer, std::size_t position = 0);

    void Write(const void* data, std::size_t size);
    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteBool(bool value);
    void WriteString(const std::string& text);

    std::size_t GetPosition() const { return position_; }

private:
    void EnsureSize(std::size_t size);

    std::vector<std::uint8_t>& buffer_;
    std::size_t position_;
};

// Reads what a CBufWriter wrote. The data length limit, not the vector's size,
// bounds every read, so the writer's zero padding is never taken for data.
// Failures throw exc::runtime_exc_t with a trace part naming what was read.
class CBufReader {
public:
    // A null buffer makes every read fail.
    CBufReader(const std::vector<std::uint8_t>* buffer, std::uint64_t dataLength);

    void Read(void* data, std::size_t size);
    std::int32_t ReadInt32();
    std::uint32_t ReadUInt32();
    bool ReadBool();
    // Ends at the first zero byte: what follows an embedded zero is dropped.
    std::string ReadString();

    std::uint64_t GetPosition() const { return position_; }

private:
    const std::vector<std::uint8_t>* buffer_;
    std::uint64_t dataLength_;
    std::uint64_t position_ = 0;
};
