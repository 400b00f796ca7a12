#include "framework/exc/buffer.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/format/format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kGrowthUnit = 1024 * 1024;

}  // namespace

CBufWriter::CBufWriter(std::vector<std::uint8_t>& buffer, std::size_t position) : buffer_(buffer), position_(position)
{
}

void CBufWriter::EnsureSize(std::size_t size)
{
    if (buffer_.size() >= size)
        return;
    buffer_.resize((size + kGrowthUnit - 1) / kGrowthUnit * kGrowthUnit);
}

void CBufWriter::Write(const void* data, std::size_t size)
{
    if (size == 0)
        return;
    EnsureSize(position_ + size);
    std::memcpy(buffer_.data() + position_, data, size);
    position_ += size;
}

void CBufWriter::WriteInt32(std::int32_t value)
{
    Write(&value, sizeof(value));
}

void CBufWriter::WriteUInt32(std::uint32_t value)
{
    Write(&value, sizeof(value));
}

void CBufWriter::WriteBool(bool value)
{
    const std::uint8_t byte = value ? 1 : 0;
    Write(&byte, sizeof(byte));
}

void CBufWriter::WriteString(const std::string& text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw exc::CRuntimeExcWithStack("size_t", "uint32_t", text.size());
    WriteUInt32(static_cast<std::uint32_t>(text.size()));
    Write(text.data(), text.size());
}

CBufReader::CBufReader(const std::vector<std::uint8_t>* buffer, std::uint64_t dataLength)
    : buffer_(buffer), dataLength_(dataLength)
{
}

void CBufReader::Read(void* data, std::size_t size)
{
    if (!buffer_)
        throw exc::runtime_exc_t("CBufReader buffer not initialized.");
    const std::uint64_t limit = std::min<std::uint64_t>(dataLength_, buffer_->size());
    if (size > limit || position_ > limit - size)
        throw exc::runtime_exc_t(
            strings::Format("Out of the buffer, buffer size '%1', struct size '%2', "
                            "buffer pointer '%3'.",
                            static_cast<unsigned long long>(limit), static_cast<unsigned long long>(size),
                            static_cast<unsigned long long>(position_)));
    if (size != 0)
        std::memcpy(data, buffer_->data() + position_, size);
    position_ += size;
}

std::int32_t CBufReader::ReadInt32()
{
    try {
        std::int32_t value = 0;
        Read(&value, sizeof(value));
        return value;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to extract integer value from buffer.", e);
    }
}

std::uint32_t CBufReader::ReadUInt32()
{
    try {
        std::uint32_t value = 0;
        Read(&value, sizeof(value));
        return value;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to extract integer value from buffer.", e);
    }
}

bool CBufReader::ReadBool()
{
    try {
        std::uint8_t byte = 0;
        Read(&byte, sizeof(byte));
        return byte != 0;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to extract boolean value from buffer.", e);
    }
}

std::string CBufReader::ReadString()
{
    try {
        std::uint32_t length = 0;
        Read(&length, sizeof(length));
        if (length > dataLength_)
            throw exc::runtime_exc_t(strings::Format("Invalid length of the string '%1'.", length));
        std::string text(length, '\0');
        Read(&text[0], length);
        text.resize(std::strlen(text.c_str()));
        return text;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to extract multi-byte string from buffer .", e);
    }
}
