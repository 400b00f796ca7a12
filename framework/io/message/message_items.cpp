/*
 * Gives the text and byte forms of the item classes whose work is not done in the header template.
 * Numeric items only supply ValueText here, which the template's ToString calls. String and
 * WString write an int32 count and then their data, either to a raw IBinaryStream or to a
 * message-body CSerializationStream. Both read back through shared helpers that reject negative
 * counts and replace the value only after the whole text has been read. Guid copies its raw struct
 * in both directions.
 */
#include "framework/io/message/message_items.h"

#include "framework/exc/exc_base.h"
#include "framework/io/message/received_length.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/number_text.h"
#include "framework/strings/uuid_text.h"

#include <cstdio>
#include <limits>
#include <vector>

namespace io {
namespace message {
namespace {

// Produces fixed-point text with two snprintf calls. The first call, with no buffer, returns the
// length the text needs, and the second fills a buffer one byte longer for the terminator, which
// the returned string leaves out. For example, FixedText(1.5, 6) measures 8 and returns
// "1.500000".
std::string FixedText(double value, int decimals)
{
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    // A negative result is a formatting error and zero means there is nothing to print; both give
    // empty text.
    if (length <= 0)
        return std::string();
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// A text's length as the int32 count in front of it.
std::int32_t CountOf(std::size_t length)
{
    // A length beyond the int32 range throws with the source type, target type and length, instead
    // of being cut down to a wrong count.
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw exc::CRuntimeExcWithStack("unsigned long long", "int", length);
    return static_cast<std::int32_t>(length);
}

// Counts come from the stream, so a negative count is refused here before it is widened to the
// unsigned length that the step reader takes.
void CheckCount(std::int32_t count, const char* negativeText)
{
    if (count < 0)
        throw exc::runtime_exc_t(negativeText);
}

constexpr const char* kNegativeString = "String::Read(): Failed to read string with negative length";
constexpr const char* kNegativeWString = "WString::Read(): Failed to read string with negative length";

template <typename Stream>
void ReadString(Stream& stream, std::int32_t count, std::string& value)
{
    CheckCount(count, kNegativeString);
    // The text is read into a local and swapped in only after the whole read succeeds, so a
    // throwing read leaves the item's old value in place.
    std::string text;
    detail::ReadTextInSteps(text, static_cast<std::uint64_t>(count),
                            [&stream](void* data, std::size_t size) { stream.Read(data, size); });
    value.swap(text);
}

template <typename Stream>
void ReadWString(Stream& stream, std::int32_t count, std::wstring& value)
{
    // Each wide unit is read and written as two bytes, so a build with a wider wchar_t stops at
    // compile time.
    static_assert(sizeof(wchar_t) == 2, "wide text is UTF-16");
    CheckCount(count, kNegativeWString);
    std::wstring text;
    detail::ReadTextInSteps(text, static_cast<std::uint64_t>(count),
                            [&stream](void* data, std::size_t size) { stream.Read(data, size); });
    value.swap(text);
}

}  // namespace

// Eight-bit values are widened to int or unsigned int so they print as numbers rather than as
// characters.
std::string Int8::ValueText(std::int8_t value)
{
    return strings::ToString(static_cast<int>(value));
}
std::string UInt8::ValueText(std::uint8_t value)
{
    return strings::ToString(static_cast<unsigned int>(value));
}
std::string Int16::ValueText(std::int16_t value)
{
    return strings::ToString(static_cast<int>(value));
}
std::string UInt16::ValueText(std::uint16_t value)
{
    return strings::ToString(static_cast<unsigned int>(value));
}
std::string Int32::ValueText(std::int32_t value)
{
    return strings::ToString(static_cast<int>(value));
}
std::string UInt32::ValueText(std::uint32_t value)
{
    return strings::ToString(static_cast<unsigned int>(value));
}
std::string Int64::ValueText(std::int64_t value)
{
    return strings::ToString(static_cast<long long>(value));
}

std::string UInt64::ValueText(std::uint64_t value)
{
    return strings::ToString(static_cast<unsigned long long>(value));
}

// The float is widened to double for snprintf. Fixed notation prints every integer digit, so large
// values give long text.
std::string Float32::ValueText(float value)
{
    return FixedText(value, 6);
}
std::string Float64::ValueText(double value)
{
    return FixedText(value, 14);
}
std::string Boolean::ValueText(bool value)
{
    return value ? "true" : "false";
}
std::string Time::ValueText(std::uint64_t value)
{
    return strings::ToHexDigits(static_cast<unsigned long long>(value));
}

String::String(std::string value) : value_(std::move(value)) {}

// The value's bytes plus the 4-byte count, so "abc" gives 7.
std::uint64_t String::GetSize() const
{
    return value_.size() + 4;
}

void String::Write(IBinaryStream& stream) const
{
    const std::int32_t count = CountOf(value_.size());
    stream.Write(&count, sizeof(count));
    // An empty string writes only its count.
    if (count != 0)
        stream.Write(value_.data(), value_.size());
}

void String::Write(CSerializationStream& stream) const
{
    const std::int32_t count = CountOf(value_.size());
    stream.Write(&count, sizeof(count));
    stream.Write(value_.data(), value_.size());
}

void String::Read(IBinaryStream& stream)
{
    std::int32_t count = 0;
    stream.Read(&count, sizeof(count));
    ReadString(stream, count, value_);
}

void String::Read(CSerializationStream& stream)
{
    std::int32_t count = 0;
    stream.Read(&count, sizeof(count));
    ReadString(stream, count, value_);
}

std::string String::ToString() const
{
    return "(String) " + Quoted(value_);
}

WString::WString(std::wstring value) : value_(std::move(value)) {}

std::uint64_t WString::GetSize() const
{
    // Two bytes per UTF-16 unit plus the count, so L"hi" gives 8.
    return 2 * static_cast<std::uint64_t>(value_.size()) + 4;
}

void WString::Write(IBinaryStream& stream) const
{
    // CountOf has already checked that the count fits int32, so it can go out through WriteUInt32.
    stream.WriteUInt32(static_cast<std::uint32_t>(CountOf(value_.size())));
    if (!value_.empty())
        stream.Write(value_.data(), value_.size() * sizeof(wchar_t));
}

void WString::Write(CSerializationStream& stream) const
{
    const std::int32_t count = CountOf(value_.size());
    stream.Write(&count, sizeof(count));
    stream.Write(value_.data(), value_.size() * sizeof(wchar_t));
}

void WString::Read(IBinaryStream& stream)
{
    std::uint32_t count = 0;
    stream.ReadUInt32(count);
    // The unsigned count is taken as int32, so a count of 2^31 or more turns negative and
    // CheckCount refuses it.
    ReadWString(stream, static_cast<std::int32_t>(count), value_);
}

void WString::Read(CSerializationStream& stream)
{
    std::int32_t count = 0;
    stream.Read(&count, sizeof(count));
    ReadWString(stream, count, value_);
}

std::string WString::ToString() const
{
    return "(WString) " + Quoted(strings::WideToUtf8NoThrow(value_));
}

// Value-initializing value_ zeroes every field of a new Guid.
Guid::Guid() : value_() {}

Guid::Guid(const GUID& value) : value_(value) {}

void Guid::Write(IBinaryStream& stream) const
{
    stream.Write(&value_, sizeof(value_));
}

void Guid::Write(CSerializationStream& stream) const
{
    stream.Write(&value_, sizeof(value_));
}

void Guid::Read(IBinaryStream& stream)
{
    // The GUID is read into a local first, so a failed read leaves value_ as it was.
    GUID value;
    stream.Read(&value, sizeof(value));
    value_ = value;
}

void Guid::Read(CSerializationStream& stream)
{
    GUID value;
    stream.Read(&value, sizeof(value));
    value_ = value;
}

std::string Guid::ToString() const
{
    return "(Guid) " + strings::UuidToString(value_);
}

}  // namespace message
}  // namespace io
