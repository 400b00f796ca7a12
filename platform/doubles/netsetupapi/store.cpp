/*
 * Keeps each Session's objects in memory and persists them beneath the image's control set, under
 * kStoreKey\<type in hex>\<instance GUID>, with one value per property named "{fmtid}:pid" whose
 * registry type is the property's type and whose data is its bytes. Load reads that tree back, or
 * falls back to Seed's fixed driver objects when the tree is absent. Save deletes the tree and
 * rewrites it from the session. Lookups are linear scans: Session::Find by type and instance,
 * StoredObject::Find by property key, and PropertyEquals checks a caller's property against the
 * stored one.
 */
#include "platform/doubles/netsetupapi/store.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace netsetup_double {

const wchar_t* const kStoreKey = L"Control\\NetworkSetupDouble";

namespace {

// Driver category and NETSETUPPKEY_Driver_Identifier; the object id key.
constexpr GUID kDriverCategory = {0xA111F1F0, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
// Seed stores each object's own instance GUID under pid 2 of this fmtid, so the id can also be
// read as a property.
constexpr GUID kObjectCategory = {0xA111F1EF, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};

// Some of the boot-critical drivers, so that an id the image lacks is seen too.
const wchar_t* const kSeededDrivers[] = {L"ms_tcpip",  L"ms_tcpip6", L"ms_pacer", L"ms_msclient",
                                         L"ms_server", L"ms_lltdio", L"ms_rspndr"};

// Includes the terminating null: L"ms_pacer" (8 characters) gives 18 bytes.
std::vector<std::uint8_t> StringBytes(const std::wstring& text)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.c_str());
    return std::vector<std::uint8_t>(data, data + (text.size() + 1) * sizeof(wchar_t));
}

// Lowercase braced GUID, a colon, then the pid as at least four uppercase hex digits: pid 2 ends
// in ":0002". At most 47 characters, which fits the buffer.
std::wstring ValueName(const PropKey& key)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}:%04X",
                  static_cast<unsigned long>(key.fmtid.Data1), key.fmtid.Data2, key.fmtid.Data3, key.fmtid.Data4[0],
                  key.fmtid.Data4[1], key.fmtid.Data4[2], key.fmtid.Data4[3], key.fmtid.Data4[4], key.fmtid.Data4[5],
                  key.fmtid.Data4[6], key.fmtid.Data4[7], static_cast<unsigned>(key.pid));
    return text;
}

// Inverse of ValueName; a name with no colon, or whose part before the colon is not a GUID, is
// rejected, so LoadProperties skips that value.
bool ParseValueName(const std::wstring& name, PropKey& key)
{
    const auto colon = name.find(L':');
    if (colon == std::wstring::npos)
        return false;
    if (FAILED(::CLSIDFromString(name.substr(0, colon).c_str(), &key.fmtid)))
        return false;
    key.pid = static_cast<std::uint32_t>(std::wcstoul(name.c_str() + colon + 1, nullptr, 16));
    return true;
}

// Widens byte by byte, so it only suits ASCII such as the hex type names Save builds.
std::wstring ToWide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Enumeration ends at the first index that does not return success, which includes running out of
// subkeys.
std::vector<std::wstring> SubKeys(HKEY key)
{
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

std::vector<StoredProperty> LoadProperties(HKEY key)
{
    std::vector<StoredProperty> properties;
    wchar_t name[256];
    std::vector<std::uint8_t> data(65536);
    for (DWORD i = 0;; ++i) {
        // Reset on each pass because RegEnumValueW overwrites them with the sizes it returned.
        DWORD length = 256, type = 0, size = static_cast<DWORD>(data.size());
        if (::RegEnumValueW(key, i, name, &length, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        StoredProperty property{};
        if (!ParseValueName(std::wstring(name, length), property.key))
            continue;
        property.type = type;
        // Only the first size bytes belong to this value, since the shared buffer still holds data
        // from earlier values.
        property.bytes.assign(data.begin(), data.begin() + size);
        properties.push_back(property);
    }
    return properties;
}

}  // namespace

const StoredProperty* StoredObject::Find(const PropKey& key) const
{
    for (const auto& property : properties) {
        if (SameKey(property.key, key))
            return &property;
    }
    return nullptr;
}

// A byte compare is exact here because PropKey is asserted to be 20 bytes with no padding.
bool SameKey(const PropKey& left, const PropKey& right)
{
    return std::memcmp(&left, &right, sizeof(PropKey)) == 0;
}

PropKey KeyOf(const Property& property)
{
    PropKey key{};
    key.fmtid = property.fmtid;
    key.pid = property.pid;
    return key;
}

// False when the object lacks the property or the caller gave no value. Texts of either text type
// compare case-insensitively by wide characters (size / 2). Any trailing null in the stored bytes
// ends the c_str comparison, so it does not matter.
bool PropertyEquals(const StoredObject& object, const Property& value)
{
    const StoredProperty* stored = object.Find(KeyOf(value));
    if (!stored || !value.value)
        return false;
    const bool isText =
        (value.type == kTypeString || value.type == 0x19) && (stored->type == kTypeString || stored->type == 0x19);
    if (isText) {
        const std::wstring left(reinterpret_cast<const wchar_t*>(stored->bytes.data()), stored->bytes.size() / 2);
        const std::wstring right(static_cast<const wchar_t*>(value.value), value.size / 2);
        return ::_wcsicmp(left.c_str(), right.c_str()) == 0;
    }
    // Any other type must match the stored type, length and every byte.
    return stored->type == value.type && stored->bytes.size() == value.size &&
           std::memcmp(stored->bytes.data(), value.value, value.size) == 0;
}

Session::Session(HKEY controlSet, std::wstring systemFolder)
    : controlSet_(controlSet), systemFolder_(std::move(systemFolder))
{
}

// Returns a pointer into objects_, which stops being valid once objects_ grows.
StoredObject* Session::Find(std::uint32_t type, const GUID& instance)
{
    for (auto& object : objects_) {
        if (object.id.type == type && std::memcmp(&object.id.instance, &instance, sizeof(GUID)) == 0)
            return &object;
    }
    return nullptr;
}

// Appends to objects_. Each loaded object advances nextLuidIndex_, so with three loaded objects
// the first NextLuidIndex call returns 4. Seeded objects leave it at 1.
void Session::Load()
{
    HKEY store = nullptr;
    if (::RegOpenKeyExW(controlSet_, kStoreKey, 0, KEY_READ, &store) != ERROR_SUCCESS) {
        Seed();
        return;
    }
    for (const auto& typeName : SubKeys(store)) {
        HKEY typeKey = nullptr;
        if (::RegOpenKeyExW(store, typeName.c_str(), 0, KEY_READ, &typeKey) != ERROR_SUCCESS)
            continue;
        for (const auto& instanceName : SubKeys(typeKey)) {
            StoredObject object{};
            // The type subkey name is read as hex, so "0004", as Save writes it, becomes type 4.
            object.id.type = static_cast<std::uint32_t>(std::wcstoul(typeName.c_str(), nullptr, 16));
            HKEY objectKey = nullptr;
            if (FAILED(::CLSIDFromString(instanceName.c_str(), &object.id.instance)) ||
                ::RegOpenKeyExW(typeKey, instanceName.c_str(), 0, KEY_READ, &objectKey) != ERROR_SUCCESS)
                continue;
            object.properties = LoadProperties(objectKey);
            ::RegCloseKey(objectKey);
            objects_.push_back(object);
            ++nextLuidIndex_;
        }
        ::RegCloseKey(typeKey);
    }
    ::RegCloseKey(store);
}

void Session::Seed()
{
    std::uint8_t index = 0;
    for (const wchar_t* driver : kSeededDrivers) {
        StoredObject object{};
        object.id.type = 4;
        // Instance GUIDs differ only in their last byte, 1 through 7 in table order.
        object.id.instance = {0x5eed0000, 0, 0, {0, 0, 0, 0, 0, 0, 0, ++index}};
        object.properties.push_back({{kDriverCategory, 2}, kTypeString, StringBytes(driver)});
        const auto* instance = reinterpret_cast<const std::uint8_t*>(&object.id.instance);
        object.properties.push_back({{kObjectCategory, 2}, kTypeGuid, {instance, instance + sizeof(GUID)}});
        objects_.push_back(object);
    }
}

// Deleting the tree first keeps removed objects and properties from outliving the commit. If the
// store key cannot then be created, the image is left with no store, and the next Load seeds
// again.
void Session::Save() const
{
    ::RegDeleteTreeW(controlSet_, kStoreKey);
    HKEY store = nullptr;
    if (::RegCreateKeyExW(controlSet_, kStoreKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &store, nullptr) !=
        ERROR_SUCCESS)
        return;
    for (const auto& object : objects_) {
        char typeName[16];
        // Written as uppercase hex with at least four digits, which Load parses back with base 16.
        std::snprintf(typeName, sizeof(typeName), "%04X", static_cast<unsigned>(object.id.type));
        wchar_t instance[64];
        ::StringFromGUID2(object.id.instance, instance, 64);
        const std::wstring path = ToWide(typeName) + L"\\" + instance;
        HKEY objectKey = nullptr;
        if (::RegCreateKeyExW(store, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &objectKey, nullptr) !=
            ERROR_SUCCESS)
            continue;
        // A property with no bytes is written as a zero-length value with null data.
        for (const auto& property : object.properties) {
            ::RegSetValueExW(objectKey, ValueName(property.key).c_str(), 0, property.type,
                             property.bytes.empty() ? nullptr : property.bytes.data(),
                             static_cast<DWORD>(property.bytes.size()));
        }
        ::RegCloseKey(objectKey);
    }
    ::RegCloseKey(store);
}

}  // namespace netsetup_double
