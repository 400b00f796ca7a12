/*
 * Reads typed values out of network setup property records, checking the type, size and buffer of
 * each record and throwing runtime_exc_t on any mismatch. The array wrappers hold what the library
 * returned and give it back through its own free function when destroyed. CNetSetupProperty copies
 * a record's value into malloc memory it owns, so the record stays usable after the library's
 * array is freed. The format functions turn keys, object ids and device uniquifiers into the text
 * that error messages and the log use.
 */
#include "converter/netsetup/netsetup_property.h"

#include "converter/common/com_exc.h"
#include "converter/common/library_log.h"
#include "converter/netsetup/multi_string.h"
#include "framework/exc/exc_base.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/small_hex_text.h"
#include "framework/strings/uuid_text.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace Windows {
namespace NetSetup {
namespace {

// The key as UTF-8, for the %1 slot of the error messages below.
std::string KeyText(const _NETSETUP_PROPERTY& property)
{
    return strings::WideToUtf8(FormatPropertyKey(property));
}

std::string Hex(std::uint32_t value)
{
    return strings::ToHexString(static_cast<unsigned long>(value));
}

// The match is exact, so a record carrying the array or list flag fails a scalar read and the
// other way round.
void CheckType(const _NETSETUP_PROPERTY& property, std::uint32_t type)
{
    if (property.type != type)
        throw exc::runtime_exc_t("Invalid netsetup property %1 type %2.", KeyText(property), Hex(property.type));
}

void CheckExactSize(const _NETSETUP_PROPERTY& property, std::uint32_t size)
{
    if (property.size != size)
        throw exc::runtime_exc_t("Invalid netsetup property %1 size %2.", KeyText(property), Hex(property.size));
}

// The buffer is checked first, then the type, then the size; for example GetUInt32 on an 8-byte
// record throws. memcpy is used so the value buffer needs no alignment for T.
template <typename T>
T ReadScalar(const _NETSETUP_PROPERTY& property, std::uint32_t type)
{
    CNetSetupProperty::CheckBuffer(property);
    CheckType(property, type);
    CheckExactSize(property, sizeof(T));
    T value;
    std::memcpy(&value, property.value, sizeof(T));
    return value;
}

// The buffer is checked only when there is something to copy, so a zero-size record with a null
// value gives an empty array. The size must be a whole number of elements: 12 bytes of uint32
// gives 3 elements, and 10 bytes throws.
template <typename T>
std::shared_ptr<Common::CArray<T>> ReadArray(const _NETSETUP_PROPERTY& property, std::uint32_t type,
                                             std::size_t elementSize)
{
    CheckType(property, type);
    if (property.size % elementSize != 0)
        throw exc::runtime_exc_t("Invalid netsetup property %1 array size %2.", KeyText(property), Hex(property.size));
    const std::size_t count = property.size / elementSize;
    auto result = std::make_shared<Common::CArray<T>>(count);
    if (count == 0)
        return result;
    if (!property.value)
        throw exc::runtime_exc_t("Invalid arguments.");
    std::memcpy(result->data(), property.value, property.size);
    return result;
}

// EMPTY and NULL records give an empty string before the type is checked. Size is in bytes, two
// per character, and counts the terminator: size 12 gives 6 characters and 5 are kept.
std::wstring ReadText(const _NETSETUP_PROPERTY& property, std::uint32_t type)
{
    if (property.type == NETSETUPPROP_TYPE_EMPTY || property.type == NETSETUPPROP_TYPE_NULL)
        return std::wstring();
    CheckType(property, type);
    // Sizes 0 and 1 hold no character beyond the terminator, so a null buffer is accepted here.
    if (property.size <= 1)
        return std::wstring();
    CNetSetupProperty::CheckBuffer(property);
    // The last character is the terminator; it is not looked at.
    return std::wstring(static_cast<const wchar_t*>(property.value), property.size / 2 - 1);
}

// At least one byte is allocated, so a zero-size value still gets a non-null copy and stays
// distinct from a record with no value.
void* CopyValue(const void* value, std::size_t size)
{
    void* copy = std::malloc(size ? size : 1);
    if (!copy)
        throw exc::runtime_exc_t("Failed to allocate memory block %1 size.",
                                 strings::ToHexString(static_cast<unsigned long long>(size)));
    std::memcpy(copy, value, size);
    return copy;
}

}  // namespace

CNetSetupArrayBase::CNetSetupArrayBase(void* array, std::uint32_t count, free_function_t deleter,
                                       const char* freeFailureText)
    : array_(array), count_(count), deleter_(deleter), freeFailureText_(freeFailureText)
{
    // A null array is accepted only with a count of zero; the destructor then frees nothing.
    if (!array && count != 0)
        throw exc::runtime_exc_t("Invalid arguments.");
    if (!deleter)
        throw exc::runtime_exc_t("Invalid %1 pointer.", std::string("deleter"));
}

// The free function gets the count and the array it was built with. On a negative HRESULT the
// failure is logged and the fields are left as they are, so the destructor never throws.
CNetSetupArrayBase::~CNetSetupArrayBase()
{
    if (!array_)
        return;
    const HRESULT result = deleter_(static_cast<std::uint32_t>(count_), array_);
    if (result < 0) {
        CLibraryLog::Instance().Error(exc::com_exc_t(result, freeFailureText_));
        return;
    }
    array_ = nullptr;
    count_ = 0;
}

// Bounds-checked byte offset: index times elementSize from the start of the array.
void* CNetSetupArrayBase::Element(std::uint64_t index, std::size_t elementSize) const
{
    if (index >= count_)
        throw exc::runtime_exc_t("Argument %1 is out of range.", std::string("index"));
    return static_cast<unsigned char*>(array_) + index * elementSize;
}

CNetSetupObjectArray::CNetSetupObjectArray(void* array, std::uint32_t count, free_function_t deleter)
    : CNetSetupArrayBase(array, count, deleter, "Failed to free NetSetupApi objects.")
{
}

// Steps in 32-byte object records and gives a pointer to the id inside one; it points into the
// owned array and lives only as long as this object.
const _NETSETUP_OBJECT_ID* CNetSetupObjectArray::GetAt(std::uint64_t index) const
{
    return &static_cast<const _NETSETUP_OBJECT*>(Element(index, sizeof(_NETSETUP_OBJECT)))->id;
}

CNetSetupPropertyArray::CNetSetupPropertyArray(void* array, std::uint32_t count, free_function_t deleter)
    : CNetSetupArrayBase(array, count, deleter, "Failed to free NetSetupApi object properties.")
{
}

const _NETSETUP_PROPERTY* CNetSetupPropertyArray::GetAt(std::uint64_t index) const
{
    // Steps in 48-byte property records; the pointer stays valid only while this array is alive.
    return static_cast<const _NETSETUP_PROPERTY*>(Element(index, sizeof(_NETSETUP_PROPERTY)));
}

// The whole record is copied first, then its value pointer is replaced with the copy held in
// value_, so Record() does not depend on the source's buffer.
std::shared_ptr<CNetSetupProperty> CNetSetupProperty::Create(const _NETSETUP_PROPERTY& record)
{
    std::shared_ptr<CNetSetupProperty> property(new CNetSetupProperty());
    property->record_ = record;
    property->value_.Reset(record.value ? CopyValue(record.value, record.size) : nullptr);
    property->record_.value = property->value_.Get();
    return property;
}

// BuildMultiString sets characters, and size is that count in bytes. The type is LIST|STRING
// (0x2012), and the reserved words stay zero from record_'s initialiser.
std::shared_ptr<CNetSetupProperty> CNetSetupProperty::CreateStringList(const _NETSETUPPROPKEY& key,
                                                                       const std::vector<std::wstring>& strings)
{
    std::shared_ptr<CNetSetupProperty> property(new CNetSetupProperty());
    std::size_t characters = 0;
    property->value_.Reset(util::BuildMultiString(strings, characters));
    property->record_.value = property->value_.Get();
    property->record_.fmtid = key.fmtid;
    property->record_.pid = key.pid;
    property->record_.type = NETSETUPPROP_TYPE_LIST | NETSETUPPROP_TYPE_STRING;
    property->record_.size = static_cast<std::uint32_t>(characters * sizeof(wchar_t));
    return property;
}

void CNetSetupProperty::CheckBuffer(const _NETSETUP_PROPERTY& property)
{
    if (!property.value)
        throw exc::runtime_exc_t("Invalid netsetup property %1 buffer.", KeyText(property));
}

void CNetSetupProperty::CheckSize(const _NETSETUP_PROPERTY& property, std::uint32_t minimumSize)
{
    if (property.size < minimumSize)
        throw exc::runtime_exc_t("Invalid netsetup property %1 size %2.", KeyText(property), Hex(property.size));
}

std::uint8_t CNetSetupProperty::GetByte(const _NETSETUP_PROPERTY& property)
{
    return ReadScalar<std::uint8_t>(property, NETSETUPPROP_TYPE_BYTE);
}

std::uint32_t CNetSetupProperty::GetUInt32(const _NETSETUP_PROPERTY& property)
{
    return ReadScalar<std::uint32_t>(property, NETSETUPPROP_TYPE_UINT32);
}

std::uint64_t CNetSetupProperty::GetUInt64(const _NETSETUP_PROPERTY& property)
{
    return ReadScalar<std::uint64_t>(property, NETSETUPPROP_TYPE_UINT64);
}

GUID CNetSetupProperty::GetGuid(const _NETSETUP_PROPERTY& property)
{
    return ReadScalar<GUID>(property, NETSETUPPROP_TYPE_GUID);
}

// Only 0 and 1 are accepted; any other byte throws with its hex digits.
bool CNetSetupProperty::GetBoolean(const _NETSETUP_PROPERTY& property)
{
    const auto value = ReadScalar<std::uint8_t>(property, NETSETUPPROP_TYPE_BOOLEAN);
    if (value > 1)
        throw exc::runtime_exc_t("Invalid netsetup boolean property %1 value %2.", KeyText(property),
                                 "0x" + strings::ToHexDigits(value));
    return value == 1;
}

std::wstring CNetSetupProperty::GetString(const _NETSETUP_PROPERTY& property)
{
    return ReadText(property, NETSETUPPROP_TYPE_STRING);
}

std::wstring CNetSetupProperty::GetStringIndirect(const _NETSETUP_PROPERTY& property)
{
    return ReadText(property, NETSETUPPROP_TYPE_STRING_INDIRECT);
}

_NETSETUP_OBJECT_ID CNetSetupProperty::GetObjectId(const _NETSETUP_PROPERTY& property)
{
    return ReadScalar<_NETSETUP_OBJECT_ID>(property, NETSETUPPROP_TYPE_OBJECT_ID);
}

// The first 28 bytes fill the seven 32-bit Values, and wide text follows. A 40-byte record leaves
// 12 bytes, so up to 6 characters are read; an odd trailing byte is dropped by the division. Each
// character is copied out with memcpy because the text need not be aligned.
std::shared_ptr<CNetSetupDeviceUniquifier> CNetSetupProperty::GetDeviceUniquifier(const _NETSETUP_PROPERTY& property)
{
    constexpr std::uint32_t kTextOffset = 28;
    CheckBuffer(property);
    CheckType(property, NETSETUPPROP_TYPE_DEVICE_UNIQUIFIER);
    // A 28-byte record passes this check and gives empty text.
    CheckSize(property, kTextOffset);
    auto uniquifier = std::make_shared<CNetSetupDeviceUniquifier>();
    const auto* bytes = static_cast<const unsigned char*>(property.value);
    std::memcpy(uniquifier->Values, bytes, kTextOffset);
    // The text ends at its NUL, or at the end of the value when it has none.
    const std::size_t characters = (property.size - kTextOffset) / sizeof(wchar_t);
    for (std::size_t i = 0; i < characters; ++i) {
        wchar_t c;
        std::memcpy(&c, bytes + kTextOffset + i * sizeof(wchar_t), sizeof(c));
        if (c == L'\0')
            break;
        uniquifier->Text += c;
    }
    return uniquifier;
}

std::shared_ptr<Common::CArray<unsigned char>> CNetSetupProperty::GetByteArray(const _NETSETUP_PROPERTY& property)
{
    return ReadArray<unsigned char>(property, NETSETUPPROP_TYPE_ARRAY | NETSETUPPROP_TYPE_BYTE, 1);
}

std::shared_ptr<Common::CArray<unsigned int>> CNetSetupProperty::GetUInt32Array(const _NETSETUP_PROPERTY& property)
{
    // The element size is given in bytes and must match what each array type holds.
    return ReadArray<unsigned int>(property, NETSETUPPROP_TYPE_ARRAY | NETSETUPPROP_TYPE_UINT32, 4);
}

std::shared_ptr<Common::CArray<unsigned long long>> CNetSetupProperty::GetUInt64Array(
    const _NETSETUP_PROPERTY& property)
{
    return ReadArray<unsigned long long>(property, NETSETUPPROP_TYPE_ARRAY | NETSETUPPROP_TYPE_UINT64, 8);
}

std::shared_ptr<Common::CArray<GUID>> CNetSetupProperty::GetGuidArray(const _NETSETUP_PROPERTY& property)
{
    return ReadArray<GUID>(property, NETSETUPPROP_TYPE_ARRAY | NETSETUPPROP_TYPE_GUID, sizeof(GUID));
}

// The bytes are read with the array checks first, then each byte is checked; the first byte above
// 1 throws with its index.
std::shared_ptr<Common::CArray<bool>> CNetSetupProperty::GetBooleanArray(const _NETSETUP_PROPERTY& property)
{
    const auto bytes = ReadArray<unsigned char>(property, NETSETUPPROP_TYPE_ARRAY | NETSETUPPROP_TYPE_BOOLEAN, 1);
    auto result = std::make_shared<Common::CArray<bool>>();
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        if ((*bytes)[i] > 1)
            throw exc::runtime_exc_t("Invalid netsetup boolean array %1 value %2 at %3 index.", KeyText(property),
                                     "0x" + strings::ToHexDigits(static_cast<std::uint8_t>((*bytes)[i])),
                                     std::to_string(i));
        result->push_back((*bytes)[i] == 1);
    }
    return result;
}

std::shared_ptr<Common::CArray<_NETSETUP_OBJECT_ID>> CNetSetupProperty::GetObjectIdArray(
    const _NETSETUP_PROPERTY& property)
{
    return ReadArray<_NETSETUP_OBJECT_ID>(property, NETSETUPPROP_TYPE_ARRAY | NETSETUPPROP_TYPE_OBJECT_ID,
                                          sizeof(_NETSETUP_OBJECT_ID));
}

_NETSETUPPROPKEY KeyOf(const _NETSETUP_PROPERTY& property)
{
    _NETSETUPPROPKEY key{};
    key.fmtid = property.fmtid;
    key.pid = property.pid;
    return key;
}

// The type is written as at least four uppercase hex digits, then the instance: type 7 gives
// "0007:" followed by the GUID text.
std::wstring FormatObjectId(const _NETSETUP_OBJECT_ID& id)
{
    wchar_t type[16];
    std::swprintf(type, 16, L"%04X", static_cast<unsigned>(id.type));
    return std::wstring(type) + L":" + strings::UuidToWString(id.instance);
}

// The key is written the other way round from an object id, fmtid first and then pid, so pid 0x1A
// ends the text with ":001A".
std::wstring FormatPropertyKey(const _NETSETUPPROPKEY& key)
{
    wchar_t pid[16];
    std::swprintf(pid, 16, L"%04X", static_cast<unsigned>(key.pid));
    return strings::UuidToWString(key.fmtid) + L":" + pid;
}

std::wstring FormatPropertyKey(const _NETSETUP_PROPERTY& property)
{
    return FormatPropertyKey(KeyOf(property));
}

// Seven lowercase eight-digit hex numbers joined by colons, then a dash and the quoted text;
// Values all 1 and text abc give 00000001:…:00000001-"abc".
std::wstring FormatDeviceUniquifier(const CNetSetupDeviceUniquifier& uniquifier)
{
    wchar_t numbers[96];
    const auto* v = uniquifier.Values;
    std::swprintf(numbers, 96, L"%08x:%08x:%08x:%08x:%08x:%08x:%08x", v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    return std::wstring(numbers) + L"-\"" + uniquifier.Text + L"\"";
}

}  // namespace NetSetup
}  // namespace Windows
