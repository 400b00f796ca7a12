#include "support/memory_binary_stream.h"

#include "framework/exc/exc_base.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace test {

CMemoryBinaryStream::CMemoryBinaryStream(std::vector<std::uint8_t> input) : input_(std::move(input)) {}

void CMemoryBinaryStream::Read(void* data, std::size_t size)
{
    if (size > Remaining())
        throw exc::runtime_exc_t("Memory stream: %1 bytes asked, %2 left.", std::to_string(size),
                                 std::to_string(Remaining()));
    Take(data, size);
}

void CMemoryBinaryStream::Write(const void* data, std::size_t size)
{
    if (size > writeLimit_)
        throw exc::runtime_exc_t("Memory stream: %1 bytes to write, room for %2.", std::to_string(size),
                                 std::to_string(writeLimit_));
    Append(data, size);
}

std::size_t CMemoryBinaryStream::ReadSome(void* data, std::size_t size)
{
    return Take(data, std::min(size, Remaining()));
}

std::size_t CMemoryBinaryStream::WriteSome(const void* data, std::size_t size)
{
    const std::size_t count = std::min(size, writeLimit_);
    Append(data, count);
    return count;
}

std::size_t CMemoryBinaryStream::Take(void* data, std::size_t size)
{
    if (size != 0)
        std::memcpy(data, input_.data() + position_, size);
    position_ += size;
    return size;
}

void CMemoryBinaryStream::Append(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    written_.insert(written_.end(), bytes, bytes + size);
    writeLimit_ -= size;
}

}  // namespace test
