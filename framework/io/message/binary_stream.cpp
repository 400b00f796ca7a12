/*
 * Builds fixed-size value transfer on the stream's single-call ReadSome and WriteSome. One call
 * must move the whole value; a short count throws runtime_exc_t with both counts as decimal text.
 */
#include "framework/io/message/binary_stream.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/number_text.h"

namespace io {

void IBinaryStream::ReadValue(void* data, std::size_t size)
{
    // Only one ReadSome is issued, so a device that delivers the value in two pieces fails here,
    // whereas Read promises exactly size bytes.
    const std::size_t received = ReadSome(data, size);
    if (received < size)
        throw exc::runtime_exc_t(
            "Failed to retrieve value from the binary stream: received less bytes (%1) than expected (%2).",
            strings::ToString(static_cast<unsigned long long>(received)),
            strings::ToString(static_cast<unsigned long long>(size)));
}

void IBinaryStream::WriteValue(const void* data, std::size_t size)
{
    const std::size_t written = WriteSome(data, size);
    if (written < size)
        throw exc::runtime_exc_t(
            "Failed to write value to the binary stream: written less bytes (%1) than expected (%2).",
            strings::ToString(static_cast<unsigned long long>(written)),
            strings::ToString(static_cast<unsigned long long>(size)));
}

void IBinaryStream::ReadUInt32(std::uint32_t& value)
{
    // Reads into a local first, so the caller's value is unchanged when ReadValue throws.
    std::uint32_t received = 0;
    ReadValue(&received, sizeof(received));
    value = received;
}

void IBinaryStream::WriteUInt32(std::uint32_t value)
{
    // The four bytes go out in the machine's own byte order.
    WriteValue(&value, sizeof(value));
}

}  // namespace io
