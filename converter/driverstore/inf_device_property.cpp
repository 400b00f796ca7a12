/*
 * Converts one INF AddReg entry into a typed device property. SaveDeviceProperty looks the
 * requested type number up in a fixed table and calls the matching saver. Each saver checks the
 * entry's kind, converts the value and passes it to the DeviceSetup setters. Binary entries become
 * integers only when their length is exactly the integer's size, and string entries are parsed as
 * decimal text. Security descriptors come either as raw bytes or as SDDL text, and a kind a saver
 * cannot convert throws with that kind in hex.
 */
#include "converter/driverstore/inf_device_property.h"

#include "converter/netsetup/local_memory.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"

#include <sddl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace Windows {
namespace InfSetup {
namespace {

using bytes_t = std::shared_ptr<Common::CArray<unsigned char>>;

[[noreturn]] void Refuse(const char* valueKind, std::uint32_t kind)
{
    // The value kind is spliced into the format text, leaving %1 for the hex kind; this never
    // returns.
    throw exc::runtime_exc_t((std::string("Unable to process INF file: registry flags '%1' are not supported for ") +
                              valueKind + " values.")
                                 .c_str(),
                             strings::ToHexString(static_cast<unsigned long>(kind)));
}

template <typename T>
const T& ValueOf(const CInfSetupFileRegistry& entry)
{
    // The downcast is unchecked, so callers test Kind() first, since the stored value's type
    // follows the kind.
    return static_cast<const CInfSetupFileRegistryValue<T>&>(entry).Value;
}

// A binary entry of exactly sizeof(T) bytes as one little-endian number.
template <typename T>
T FromBinary(const CInfSetupFileRegistry& entry, const char* wrongSize)
{
    const auto& bytes = ValueOf<bytes_t>(entry);
    // Any other length throws the caller's message, e.g. a 3-byte entry read as a 32-bit integer.
    if (bytes->size() != sizeof(T))
        throw exc::runtime_exc_t(wrongSize);
    T value;
    std::memcpy(&value, bytes->data(), sizeof(T));
    return value;
}

// No error: a text that does not start with a number gives 0.
template <typename T>
T FromText(const CInfSetupFileRegistry& entry)
{
    // Parsing is decimal and stops at the first non-digit: "42abc" gives 42, and "0x10" gives 0.
    std::istringstream stream(strings::WideToUtf8(ValueOf<std::wstring>(entry)));
    T value = 0;
    stream >> value;
    return value;
}

}  // namespace

void SaveBinaryProperty(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                        const CInfSetupFileRegistry& entry)
{
    if (entry.Kind() != kRegistryKindBinary)
        Refuse("binary", entry.Kind());
    const auto& bytes = ValueOf<bytes_t>(entry);
    // An empty byte array goes as a null pointer with size 0; 0x1003 is the same number the savers
    // table maps to this function.
    DeviceSetup::WriteDeviceProperty(key, propertyKey, bytes->empty() ? nullptr : bytes->data(),
                                     static_cast<std::uint32_t>(bytes->size()), 0x1003);
}

void SaveInt32Property(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                       const CInfSetupFileRegistry& entry)
{
    std::int32_t value = 0;
    if (entry.Kind() == kRegistryKindBinary)
        value = FromBinary<std::int32_t>(
            entry, "Unable to process INF file: the binary registry cannot be converted to 32-bit integer values.");
    else if (entry.Kind() == kRegistryKindDword)
        value = static_cast<std::int32_t>(ValueOf<std::uint32_t>(entry));
    else if (entry.Kind() == kRegistryKindString)
        value = FromText<std::int32_t>(entry);
    else
        Refuse("32-bit integer", entry.Kind());
    DeviceSetup::SetInt32Property(key, propertyKey, value);
}

void SaveUInt32Property(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                        const CInfSetupFileRegistry& entry)
{
    std::uint32_t value = 0;
    if (entry.Kind() == kRegistryKindBinary)
        value = FromBinary<std::uint32_t>(
            entry, "Unable to process INF file: binary registry cannot be converted to 32-bit integer values");
    else if (entry.Kind() == kRegistryKindDword)
        value = ValueOf<std::uint32_t>(entry);
    else if (entry.Kind() == kRegistryKindString)
        value = FromText<std::uint32_t>(entry);
    else
        Refuse("not signed 32-bit integer", entry.Kind());
    DeviceSetup::SetUInt32Property(key, propertyKey, value);
}

void SaveInt64Property(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                       const CInfSetupFileRegistry& entry)
{
    std::int64_t value = 0;
    if (entry.Kind() == kRegistryKindBinary)
        value = FromBinary<std::int64_t>(
            entry, "Unable to process INF file: binary registry cannot be converted to 64-bit integer values.");
    else if (entry.Kind() == kRegistryKindQword)
        value = static_cast<std::int64_t>(ValueOf<std::uint64_t>(entry));
    else if (entry.Kind() == kRegistryKindString)
        value = FromText<std::int64_t>(entry);
    else
        Refuse("signed 64-bit integer", entry.Kind());
    DeviceSetup::SetInt64Property(key, propertyKey, value);
}

void SaveUInt64Property(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                        const CInfSetupFileRegistry& entry)
{
    std::uint64_t value = 0;
    if (entry.Kind() == kRegistryKindBinary) {
        value = FromBinary<std::uint64_t>(
            entry, "Unable to process INF file: binary registry cannot be converted to 64-bit integer values.");
    } else if (entry.Kind() == kRegistryKindQword) {
        value = ValueOf<std::uint64_t>(entry);
    } else if (entry.Kind() == kRegistryKindString) {
        const std::string text = strings::WideToUtf8(ValueOf<std::wstring>(entry));
        char* end = nullptr;
        // Unlike FromText, text without leading digits throws, because strtoull then leaves end at
        // the start; "12x" still gives 12.
        value = std::strtoull(text.c_str(), &end, 10);
        if (end == text.c_str())
            throw exc::runtime_exc_t("Cannot convert string value to unsigned integer. Given string: [%1].", text);
    } else {
        Refuse("not signed 64-bit integer", entry.Kind());
    }
    DeviceSetup::SetUInt64Property(key, propertyKey, value);
}

void SaveStringProperty(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                        const CInfSetupFileRegistry& entry)
{
    if (entry.Kind() != kRegistryKindString)
        Refuse("string", entry.Kind());
    DeviceSetup::SetStringProperty(key, propertyKey, ValueOf<std::wstring>(entry));
}

void SaveSecurityDescriptorProperty(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                                    const CInfSetupFileRegistry& entry)
{
    if (entry.Kind() == kRegistryKindBinary) {
        const auto& bytes = ValueOf<bytes_t>(entry);
        // Binary data is taken as an already encoded descriptor and written as is, with 0x13, the
        // number the savers table maps to this function.
        DeviceSetup::WriteDeviceProperty(key, propertyKey, bytes->empty() ? nullptr : bytes->data(),
                                         static_cast<std::uint32_t>(bytes->size()), 0x13);
        return;
    }
    if (entry.Kind() != kRegistryKindString)
        Refuse("security descriptor", entry.Kind());
    util::LocalMemory descriptor;
    // String entries are SDDL text, converted into a self-relative descriptor held by descriptor.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            ValueOf<std::wstring>(entry).c_str(), SDDL_REVISION_1,
            reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive()), nullptr))
        throw exc::win_sys_exc_t("Failed to convert string to security descriptor.", ::GetLastError());
    DeviceSetup::SetSecurityDescriptorProperty(key, propertyKey, descriptor.Get());
}

void SaveDeviceProperty(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey, std::uint32_t type,
                        const CInfSetupFileRegistry& entry)
{
    using saver_t = void (*)(const DeviceSetup::key_t&, const DevicePropertyKey&, const CInfSetupFileRegistry&);
    // Keys are the type numbers callers pass; each maps to the saver for that type.
    static const std::map<std::uint32_t, saver_t> savers = {{0x1003, &SaveBinaryProperty},
                                                            {0x6, &SaveInt32Property},
                                                            {0x7, &SaveUInt32Property},
                                                            {0x8, &SaveInt64Property},
                                                            {0x9, &SaveUInt64Property},
                                                            {0x12, &SaveStringProperty},
                                                            {0x13, &SaveSecurityDescriptorProperty}};
    const auto saver = savers.find(type);
    // An unknown type number throws before the entry is examined.
    if (saver == savers.end())
        throw exc::runtime_exc_t("Failed to save property: unsupported device property type '%1'",
                                 strings::ToHexString(static_cast<unsigned long>(type)));
    saver->second(key, propertyKey, entry);
}

}  // namespace InfSetup
}  // namespace Windows
