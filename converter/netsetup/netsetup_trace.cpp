/*
 * Writes network setup property records to the library log as detail lines: a header with key,
 * name, type and size, then the value as one line, an indexed list of elements or a string list.
 * Every value is read through CNetSetupProperty's checked getters, and this also happens when
 * nothing is written, so TraceProperty throws on a malformed record without logging it. Each
 * public entry returns at once when the log level is 0. At level 2 and above, DumpNetSetupObjects
 * fetches objects of several types from the library and runs every property of every object
 * through those checks.
 */
#include "converter/netsetup/netsetup_trace.h"

#include "converter/common/library_log.h"
#include "converter/common/log_lines.h"
#include "converter/netsetup/multi_string.h"
#include "converter/netsetup/netsetup_property.h"
#include "converter/netsetup/property_key_names.h"
#include "framework/exc/exc_base.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/small_hex_text.h"
#include "framework/strings/uuid_text.h"

#include <cstring>
#include <type_traits>

namespace Windows {
namespace NetSetup {
namespace {

using log::Hex;
using log::Quoted;

// Only scalar types have names; a type carrying the array or list flag, or an unknown one, gives
// an empty string, so callers mask with 0xFFF first.
const char* TypeName(std::uint32_t type)
{
    switch (type) {
    case NETSETUPPROP_TYPE_EMPTY: return "NETSETUPPROP_TYPE_EMPTY";
    case NETSETUPPROP_TYPE_NULL: return "NETSETUPPROP_TYPE_NULL";
    case NETSETUPPROP_TYPE_BYTE: return "NETSETUPPROP_TYPE_BYTE";
    case NETSETUPPROP_TYPE_UINT32: return "NETSETUPPROP_TYPE_UINT32";
    case NETSETUPPROP_TYPE_UINT64: return "NETSETUPPROP_TYPE_UINT64";
    case NETSETUPPROP_TYPE_GUID: return "NETSETUPPROP_TYPE_GUID";
    case NETSETUPPROP_TYPE_BOOLEAN: return "NETSETUPPROP_TYPE_BOOLEAN";
    case NETSETUPPROP_TYPE_STRING: return "NETSETUPPROP_TYPE_STRING";
    case NETSETUPPROP_TYPE_STRING_INDIRECT: return "NETSETUPPROP_TYPE_STRING_INDIRECT";
    case NETSETUPPROP_TYPE_OBJECT_ID: return "NETSETUPPROP_TYPE_OBJECT_ID";
    case NETSETUPPROP_TYPE_DEVICE_UNIQUIFIER: return "NETSETUPPROP_TYPE_DEVICE_UNIQUIFIER";
    default: return "";
    }
}

// The value text of a single value of `type` read from `property`.
std::string ValueText(const _NETSETUP_PROPERTY& property, std::uint32_t type, const void* element)
{
    // Fixed-size types read the value that element points at. String and device uniquifier types
    // ignore element and read the property again through their getters, and an unknown type
    // throws.
    switch (type) {
    case NETSETUPPROP_TYPE_EMPTY: return Quoted(L"(empty)");
    case NETSETUPPROP_TYPE_NULL: return Quoted(L"(null)");
    case NETSETUPPROP_TYPE_BYTE: return strings::ToHexDigits(*static_cast<const std::uint8_t*>(element));
    case NETSETUPPROP_TYPE_UINT32: return Hex(*static_cast<const std::uint32_t*>(element));
    case NETSETUPPROP_TYPE_UINT64:
        return strings::ToHexString(static_cast<unsigned long long>(*static_cast<const std::uint64_t*>(element)));
    case NETSETUPPROP_TYPE_GUID: return strings::UuidToString(*static_cast<const GUID*>(element));
    case NETSETUPPROP_TYPE_BOOLEAN: return *static_cast<const bool*>(element) ? "true" : "false";
    case NETSETUPPROP_TYPE_STRING: return Quoted(CNetSetupProperty::GetString(property));
    case NETSETUPPROP_TYPE_STRING_INDIRECT: return Quoted(CNetSetupProperty::GetStringIndirect(property));
    case NETSETUPPROP_TYPE_OBJECT_ID:
        return strings::WideToUtf8(FormatObjectId(*static_cast<const _NETSETUP_OBJECT_ID*>(element)));
    case NETSETUPPROP_TYPE_DEVICE_UNIQUIFIER:
        return strings::WideToUtf8(FormatDeviceUniquifier(*CNetSetupProperty::GetDeviceUniquifier(property)));
    default: throw exc::runtime_exc_t("Invalid netsetup property %1 type.", Hex(type));
    }
}

// Reads the single value through its checked getter; gives its text.
std::string SingleValue(const _NETSETUP_PROPERTY& property)
{
    // Large enough for any fixed-size scalar and zeroed first. Types the switch leaves out keep it
    // untouched, because ValueText reads them from the property or throws on them.
    union {
        std::uint8_t byte;
        std::uint32_t uint32;
        std::uint64_t uint64;
        GUID guid;
        bool boolean;
        _NETSETUP_OBJECT_ID id;
    } value{};
    switch (property.type) {
    case NETSETUPPROP_TYPE_BYTE: value.byte = CNetSetupProperty::GetByte(property); break;
    case NETSETUPPROP_TYPE_UINT32: value.uint32 = CNetSetupProperty::GetUInt32(property); break;
    case NETSETUPPROP_TYPE_UINT64: value.uint64 = CNetSetupProperty::GetUInt64(property); break;
    case NETSETUPPROP_TYPE_GUID: value.guid = CNetSetupProperty::GetGuid(property); break;
    case NETSETUPPROP_TYPE_BOOLEAN: value.boolean = CNetSetupProperty::GetBoolean(property); break;
    case NETSETUPPROP_TYPE_OBJECT_ID: value.id = CNetSetupProperty::GetObjectId(property); break;
    default: break;
    }
    return ValueText(property, property.type, &value);
}

// Masking with 0xFFF turns the array type into its element type: 0x1007 gives 0x7, UINT32.
template <typename T>
std::vector<std::string> ElementTexts(const _NETSETUP_PROPERTY& property, const Common::CArray<T>& elements)
{
    std::vector<std::string> texts;
    for (const T& element : elements) {
        if constexpr (std::is_same<T, bool>::value) {
            // Copied into a local bool so that ValueText gets the address of a real bool object
            // that lives through the call.
            const bool copy = element;
            texts.push_back(ValueText(property, property.type & 0xFFF, &copy));
        } else {
            texts.push_back(ValueText(property, property.type & 0xFFF, &element));
        }
    }
    return texts;
}

// The texts of an array a getter returned, and its element count.
template <typename Array>
std::vector<std::string> CountedElementTexts(const _NETSETUP_PROPERTY& property, const Array& elements,
                                             std::size_t& count)
{
    count = elements->size();
    return ElementTexts(property, *elements);
}

// The element texts of an array property, after its getter's checks.
std::vector<std::string> ArrayElements(const _NETSETUP_PROPERTY& property, std::size_t& count)
{
    // The cases are the array flag combined with a scalar type, such as 0x1007 for ARRAY|UINT32. A
    // byte array gives a single text, "{empty}" or its bytes in braces separated by spaces; every
    // other array gives one text per element.
    switch (property.type) {
    case 0x1003: {
        const auto bytes = CNetSetupProperty::GetByteArray(property);
        count = bytes->size();
        std::string text;
        for (unsigned char b : *bytes)
            text += (text.empty() ? "" : " ") + strings::ToHexDigits(static_cast<std::uint8_t>(b));
        return {bytes->empty() ? std::string("{empty}") : "{" + text + "}"};
    }
    case 0x1007: return CountedElementTexts(property, CNetSetupProperty::GetUInt32Array(property), count);
    case 0x1009: return CountedElementTexts(property, CNetSetupProperty::GetUInt64Array(property), count);
    case 0x100D: return CountedElementTexts(property, CNetSetupProperty::GetGuidArray(property), count);
    case 0x1011: return CountedElementTexts(property, CNetSetupProperty::GetBooleanArray(property), count);
    case 0x1081: return CountedElementTexts(property, CNetSetupProperty::GetObjectIdArray(property), count);
    default: throw exc::runtime_exc_t("Invalid netsetup array property %1 type.", Hex(property.type));
    }
}

// Only LIST|STRING is accepted. The byte size halved is the character count given to
// ParseMultiString.
std::vector<std::wstring> ListItems(const _NETSETUP_PROPERTY& property)
{
    if (property.type != (NETSETUPPROP_TYPE_LIST | NETSETUPPROP_TYPE_STRING))
        throw exc::runtime_exc_t("Invalid netsetup list property %1 type.", Hex(property.type));
    return *util::ParseMultiString(static_cast<const wchar_t*>(property.value), property.size / 2);
}

void Detail(const std::string& text)
{
    CLibraryLog::Instance().Detail(text);
}

// The property's value as detail lines, or only its checks when `write` is off.
void WriteValue(const _NETSETUP_PROPERTY& property, bool write)
{
    // The array flag is tested before the list flag, so a type carrying both takes the array path
    // and throws in ArrayElements. The value is read before write is looked at, so a bad record
    // throws in both modes.
    if (property.type & NETSETUPPROP_TYPE_ARRAY) {
        std::size_t count = 0;
        const auto texts = ArrayElements(property, count);
        if (!write)
            return;
        Detail(strings::FormatPositional("> %1 [%2]:", TypeName(property.type & 0xFFF), std::to_string(count)));
        // A byte array was turned into a single text, so it gets one line with no index.
        if (property.type == 0x1003) {
            Detail("> " + texts.front());
            return;
        }
        for (std::size_t i = 0; i < texts.size(); ++i)
            Detail(strings::FormatPositional("> %1: %2", std::to_string(i), texts[i]));
    } else if (property.type & NETSETUPPROP_TYPE_LIST) {
        const auto items = ListItems(property);
        if (write)
            LogStringList("NETSETUPPROP_TYPE_STRING", items);
    } else {
        const std::string text = SingleValue(property);
        if (write)
            Detail(strings::FormatPositional("> %1 (%2)", text, TypeName(property.type)));
    }
}

}  // namespace

// The header shows the key name when PropertyKeyName knows one, and type and size always appear in
// hex.
void LogProperty(const _NETSETUP_PROPERTY& property)
{
    if (CLibraryLog::Instance().Level() == 0)
        return;
    const std::string key = strings::WideToUtf8(FormatPropertyKey(property));
    const std::wstring name = PropertyKeyName(KeyOf(property));
    const std::string type = Hex(property.type);
    const std::string size = strings::ToHexString(static_cast<unsigned long long>(property.size));
    if (name.empty())
        Detail(strings::FormatPositional("[Property] \"%1\", type=%2, size=%3", key, type, size));
    else
        Detail(strings::Format("[Property] \"%1\" (%2), type=%3, size=%4", key, name, type, size));
    WriteValue(property, true);
}

// Runs the same reads as LogProperty but writes nothing, so the only visible effect is an
// exception on a bad record.
void TraceProperty(const _NETSETUP_PROPERTY& property)
{
    if (CLibraryLog::Instance().Level() == 0)
        return;
    WriteValue(property, false);
}

// One line with the label and the item count, then one quoted line per item, numbered from 0.
void LogStringList(const std::string& label, const std::vector<std::wstring>& items)
{
    if (CLibraryLog::Instance().Level() == 0)
        return;
    Detail(strings::FormatPositional("> %1 [%2]:", label, std::to_string(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i)
        Detail(strings::FormatPositional("> %1: %2", std::to_string(i), Quoted(items[i])));
}

// Passes 0 and a null pointer as the two arguments after the type.
std::shared_ptr<CNetSetupObjectArray> GetObjectsOfType(CNetSetupDll& dll, std::uint32_t type)
{
    return dll.GetObjects(type, 0, nullptr);
}

}  // namespace NetSetup

namespace HyperV {

// Each object type has its own try block. A throw logs the error and moves on to the next type,
// but skips the objects of that type not yet reached.
void DumpNetSetupObjects(NetSetup::CNetSetupDll& dll)
{
    if (CLibraryLog::Instance().Level() < 2)
        return;
    for (std::uint32_t type : {1u, 2u, 3u, 4u, 7u}) {
        try {
            const auto objects = NetSetup::GetObjectsOfType(dll, type);
            for (std::uint64_t i = 0; i < objects->GetCount(); ++i)
                DumpNetSetupObject(dll, *objects->GetAt(i));
        } catch (const std::exception& e) {
            CLibraryLog::Instance().Error(e);
        }
    }
}

// Asks for every key the object reports, with the reserved words zeroed. When there are no keys it
// passes a null pointer and a count of 0, and each returned property is then only checked, never
// written.
void DumpNetSetupObject(NetSetup::CNetSetupDll& dll, const _NETSETUP_OBJECT_ID& id)
{
    const auto keys = dll.GetObjectPropertyKeys(id.type, id.instance);
    std::vector<_NETSETUP_PROPERTY_REQUEST> requests;
    for (const auto& key : *keys)
        requests.push_back({key.fmtid, key.pid, 0, 0});
    const auto properties = dll.GetObjectProperties(id.type, id.instance, static_cast<std::uint32_t>(requests.size()),
                                                    requests.empty() ? nullptr : requests.data());
    for (std::uint64_t i = 0; i < properties->GetCount(); ++i)
        NetSetup::TraceProperty(*properties->GetAt(i));
}

}  // namespace HyperV
}  // namespace Windows
