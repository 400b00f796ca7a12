/*
 * Builds the fixed-width item classes from one template and declares String, WString and Guid
 * beside them. CMessageDataNumeric takes the final class as Item and uses its kName and ValueText,
 * so each numeric class only names itself and supplies its text form. The value is held as Value
 * and crosses the stream as Wire, with a cast on every write and read. That cast lets Boolean hold
 * a bool in memory but a byte on the wire. The text classes and Guid implement the same
 * IMessageData methods by hand and define them out of line.
 */
#pragma once
// The item classes of a generic message other than Blob: twelve fixed-width
// values, narrow and wide text, and a GUID. Items are made empty (zero, empty
// text) and held by shared pointers.

#include "framework/io/message/binary_stream.h"
#include "framework/io/message/message_data.h"
#include "framework/io/message/serialization_stream.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace io {
namespace message {

// A fixed-width value: `Value` in memory, `Wire` as its `Width` bytes in a
// stream. `Item` names the class and turns the value into text.
template <typename Item, std::uint8_t Code, typename Value, typename Wire, int Width>
class CMessageDataNumeric : public IMessageData {
    // WriteTo and ReadFrom copy exactly Width bytes from and into a Wire, so the two sizes must
    // agree.
    static_assert(sizeof(Wire) == Width, "the wire type has the item's width");

public:
    // The default argument makes a default-constructed item hold Value(), which is zero or false;
    // the generic message's creators build items this way before reading into them.
    explicit CMessageDataNumeric(Value value = Value()) : value_(value) {}

    Value GetValue() const { return value_; }
    void SetValue(Value value) { value_ = value; }

    std::uint8_t GetType() const override { return Code; }
    // The wire width, which CGenericMessage::BodySize adds for each non-blob item.
    std::uint64_t GetSize() const override { return Width; }
    void Write(IBinaryStream& stream) const override { WriteTo(stream); }
    void Write(CSerializationStream& stream) const override { WriteTo(stream); }
    void Read(IBinaryStream& stream) override { ReadFrom(stream); }
    void Read(CSerializationStream& stream) override { ReadFrom(stream); }
    // Item::kName and Item::ValueText are looked up in the final class, so every class passed as
    // Item must declare both.
    std::string ToString() const override { return std::string("(") + Item::kName + ") " + Item::ValueText(value_); }

private:
    template <typename Stream>
    void WriteTo(Stream& stream) const
    {
        // The value is cast to the wire type before writing, so the stream gets the wire form
        // whatever Value's own layout is; a true Boolean goes out as 1.
        const Wire wire = static_cast<Wire>(value_);
        stream.Write(&wire, Width);
    }

    template <typename Stream>
    void ReadFrom(Stream& stream)
    {
        // value_ changes only after the read returns, so a throwing read leaves it as it was.
        Wire wire = Wire();
        stream.Read(&wire, Width);
        value_ = static_cast<Value>(wire);
    }

    Value value_;
};

// Each numeric class passes itself as Item and inherits the template's constructor, so Int8(5)
// builds an item holding 5.
class Int8 : public CMessageDataNumeric<Int8, kTypeInt8, std::int8_t, std::int8_t, 1> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "Int8";
    static std::string ValueText(std::int8_t value);
};

class UInt8 : public CMessageDataNumeric<UInt8, kTypeUInt8, std::uint8_t, std::uint8_t, 1> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "UInt8";
    static std::string ValueText(std::uint8_t value);
};

class Int16 : public CMessageDataNumeric<Int16, kTypeInt16, std::int16_t, std::int16_t, 2> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "Int16";
    static std::string ValueText(std::int16_t value);
};

class UInt16 : public CMessageDataNumeric<UInt16, kTypeUInt16, std::uint16_t, std::uint16_t, 2> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "UInt16";
    static std::string ValueText(std::uint16_t value);
};

class Int32 : public CMessageDataNumeric<Int32, kTypeInt32, std::int32_t, std::int32_t, 4> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "Int32";
    static std::string ValueText(std::int32_t value);
};

class UInt32;
// UInt32 derives through this base, which names UInt32 as Item, so the template's ToString still
// uses UInt32's kName and ValueText.
class UInt32Generic : public CMessageDataNumeric<UInt32, kTypeUInt32, std::uint32_t, std::uint32_t, 4> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
};

// The constructor is inherited through both levels, so UInt32(7) still sets the value.
class UInt32 : public UInt32Generic {
public:
    using UInt32Generic::UInt32Generic;
    static constexpr const char* kName = "UInt32";
    static std::string ValueText(std::uint32_t value);
};

class Int64 : public CMessageDataNumeric<Int64, kTypeInt64, std::int64_t, std::int64_t, 8> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "Int64";
    static std::string ValueText(std::int64_t value);
};

class UInt64;
// Uses the same two-level shape as UInt32.
class UInt64Generic : public CMessageDataNumeric<UInt64, kTypeUInt64, std::uint64_t, std::uint64_t, 8> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
};

class UInt64 : public UInt64Generic {
public:
    using UInt64Generic::UInt64Generic;
    static constexpr const char* kName = "UInt64";
    static std::string ValueText(std::uint64_t value);
};

class Float32 : public CMessageDataNumeric<Float32, kTypeFloat32, float, float, 4> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "Float32";
    // Fixed notation, 6 decimals.
    static std::string ValueText(float value);
};

class Float64 : public CMessageDataNumeric<Float64, kTypeFloat64, double, double, 8> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "Float64";
    // Fixed notation, 14 decimals.
    static std::string ValueText(double value);
};

// Written as 0 or 1; any byte other than 0 reads as true.
class Boolean : public CMessageDataNumeric<Boolean, kTypeBoolean, bool, std::uint8_t, 1> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "Boolean";
    static std::string ValueText(bool value);
};

// A plain unsigned 64-bit number; its unit and epoch are the sender's.
class Time : public CMessageDataNumeric<Time, kTypeTime, std::uint64_t, std::uint64_t, 8> {
public:
    using CMessageDataNumeric::CMessageDataNumeric;
    static constexpr const char* kName = "Time";
    // 16 lowercase hex digits.
    static std::string ValueText(std::uint64_t value);
};

// Bytes carried unchanged after an int32 byte count.
class String : public IMessageData {
public:
    // A default String holds empty text, which is how the creators build one before Read fills it.
    explicit String(std::string value = std::string());

    const std::string& GetValue() const { return value_; }
    void SetValue(std::string value) { value_ = std::move(value); }

    std::uint8_t GetType() const override { return kTypeString; }
    std::uint64_t GetSize() const override;
    void Write(IBinaryStream& stream) const override;
    void Write(CSerializationStream& stream) const override;
    void Read(IBinaryStream& stream) override;
    void Read(CSerializationStream& stream) override;
    std::string ToString() const override;

private:
    std::string value_;
};

// UTF-16 code units after an int32 unit count.
class WString : public IMessageData {
public:
    explicit WString(std::wstring value = std::wstring());

    const std::wstring& GetValue() const { return value_; }
    void SetValue(std::wstring value) { value_ = std::move(value); }

    std::uint8_t GetType() const override { return kTypeWString; }
    std::uint64_t GetSize() const override;
    void Write(IBinaryStream& stream) const override;
    void Write(CSerializationStream& stream) const override;
    void Read(IBinaryStream& stream) override;
    void Read(CSerializationStream& stream) override;
    std::string ToString() const override;

private:
    std::wstring value_;
};

// The 16 bytes of a GUID in its in-memory layout.
class Guid : public IMessageData {
public:
    Guid();
    // GUID comes from <windows.h>, so this header builds only where that header is available.
    explicit Guid(const GUID& value);

    const GUID& GetValue() const { return value_; }
    void SetValue(const GUID& value) { value_ = value; }

    std::uint8_t GetType() const override { return kTypeGuid; }
    // The struct is copied as sizeof(GUID) raw bytes each way, so its multi-byte fields keep the
    // byte order of the machine that wrote them.
    std::uint64_t GetSize() const override { return sizeof(GUID); }
    void Write(IBinaryStream& stream) const override;
    void Write(CSerializationStream& stream) const override;
    void Read(IBinaryStream& stream) override;
    void Read(CSerializationStream& stream) override;
    std::string ToString() const override;

private:
    GUID value_;
};

}  // namespace message
}  // namespace io
