/*
 * Writes and reads typed device properties, each stored as the default value of its own registry
 * subkey named from the key's fmtid and hex pid. Every setter goes through WriteDeviceProperty,
 * which tags the registry type with 0xFFFF0000. Read removes the tag and copies the bytes into a
 * malloc'd buffer, and the getters check type and size before handing values out. Dump checks a
 * read property by calling the getter for its type.
 */
#include "converter/driverstore/device_property.h"

#include "converter/common/library_log.h"
#include "converter/netsetup/local_memory.h"
#include "converter/netsetup/netsetup_property.h"
#include "converter/registry/registry_operations.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/uuid_text.h"

#include <sddl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace Windows {
namespace DeviceSetup {
namespace {

// With this tag, type 0x7 is stored as registry type 0xFFFF0007; Read keeps only the low 16 bits.
constexpr DWORD kPropertyTypeBase = 0xFFFF0000;

std::wstring SubKeyPath(const DevicePropertyKey& key)
{
    wchar_t pid[16];
    // Gives at least four upper-case hex digits: pid 2 gives "0002" and pid 0x12345 gives "12345".
    // Sixteen characters fit any 32-bit pid.
    std::swprintf(pid, 16, L"%04X", static_cast<unsigned>(key.pid));
    return strings::UuidToWString(key.fmtid) + L"\\" + pid;
}

std::string KeyText(const DevicePropertyKey& key)
{
    return strings::WideToUtf8(NetSetup::FormatPropertyKey(_NETSETUPPROPKEY{key.fmtid, key.pid}));
}

std::string Hex(std::uint32_t value)
{
    return strings::ToHexString(static_cast<unsigned long>(value));
}

}  // namespace

key_t GetDevicePropertyKeyPath(const key_t& parent, const DevicePropertyKey& key)
{
    return Registry::CreateSubKey(parent, SubKeyPath(key));
}

void WriteDeviceProperty(const key_t& parent, const DevicePropertyKey& key, const void* data, std::uint32_t size,
                         std::uint32_t type)
{
    const key_t subKey = GetDevicePropertyKeyPath(parent, key);
    // The empty name writes the subkey's default value, which is the value Read reads back.
    Registry::Write(subKey, L"", kPropertyTypeBase | type, data, size);
}

void SetInt32Property(const key_t& parent, const DevicePropertyKey& key, std::int32_t value)
{
    WriteDeviceProperty(parent, key, &value, sizeof(value), 0x6);
}

void SetUInt32Property(const key_t& parent, const DevicePropertyKey& key, std::uint32_t value)
{
    // 0x7 is the type GetUInt32 requires, along with a size of four bytes.
    WriteDeviceProperty(parent, key, &value, sizeof(value), 0x7);
}

void SetInt64Property(const key_t& parent, const DevicePropertyKey& key, std::int64_t value)
{
    WriteDeviceProperty(parent, key, &value, sizeof(value), 0x8);
}

void SetUInt64Property(const key_t& parent, const DevicePropertyKey& key, std::uint64_t value)
{
    WriteDeviceProperty(parent, key, &value, sizeof(value), 0x9);
}

void SetFileTimeProperty(const key_t& parent, const DevicePropertyKey& key, const FILETIME& value)
{
    WriteDeviceProperty(parent, key, &value, sizeof(value), 0x10);
}

void SetStringProperty(const key_t& parent, const DevicePropertyKey& key, const std::wstring& value)
{
    // Size counts the terminating null: "ab" takes (2 + 1) * 2 = 6 bytes.
    WriteDeviceProperty(parent, key, value.c_str(), static_cast<std::uint32_t>((value.size() + 1) * sizeof(wchar_t)),
                        0x12);
}

void SetSecurityDescriptorProperty(const key_t& parent, const DevicePropertyKey& key, PSECURITY_DESCRIPTOR value)
{
    const DWORD size = ::GetSecurityDescriptorLength(value);
    // From log level 2 on, the descriptor must convert to SDDL text; a failed conversion throws
    // before anything is written.
    if (CLibraryLog::Instance().Level() >= 2) {
        util::LocalMemory text;
        if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(value, SDDL_REVISION_1, 7,
                                                                    reinterpret_cast<LPWSTR*>(text.Receive()), nullptr))
            throw exc::win_sys_exc_t("Failed to convert security descriptor to string.", ::GetLastError());
    }
    WriteDeviceProperty(parent, key, value, size, 0x13);
}

std::shared_ptr<CDeviceProperty> CDeviceProperty::Read(const key_t& parent, const DevicePropertyKey& key)
{
    const key_t subKey = Registry::OpenSubKey(parent, SubKeyPath(key), KEY_READ);
    DWORD type = 0;
    const auto bytes = Registry::Read(subKey, L"", type);
    std::shared_ptr<CDeviceProperty> property(new CDeviceProperty());
    property->Key = key;
    // The 0xFFFF0000 tag is dropped; Size is the raw byte count.
    property->Type = type & 0xFFFF;
    property->Size = static_cast<std::uint32_t>(bytes->size());
    // An empty value leaves Buffer empty, and GetUInt32 then reports an invalid buffer.
    if (!bytes->empty()) {
        property->Buffer.Reset(std::malloc(bytes->size()));
        if (!property->Buffer)
            throw exc::runtime_exc_t("Failed to allocate memory block %1 size.",
                                     strings::ToHexString(static_cast<unsigned long long>(bytes->size())));
        std::memcpy(property->Buffer.Get(), bytes->data(), bytes->size());
    }
    return property;
}

std::uint32_t CDeviceProperty::GetUInt32() const
{
    // The checks run in order: buffer, type, then size. A four-byte value of another type
    // therefore fails on its type.
    if (!Buffer)
        throw exc::runtime_exc_t("Invalid device property %1 buffer.", KeyText(Key));
    if (Type != 0x7)
        throw exc::runtime_exc_t("Invalid device property %1 type %2.", KeyText(Key), Hex(Type));
    if (Size != 4)
        throw exc::runtime_exc_t("Invalid device property %1 size %2.", KeyText(Key), Hex(Size));
    std::uint32_t value = 0;
    std::memcpy(&value, Buffer.Get(), sizeof(value));
    return value;
}

std::shared_ptr<Common::CArray<unsigned char>> CDeviceProperty::GetSecurityDescriptor() const
{
    if (Type != 0x13)
        throw exc::runtime_exc_t("Invalid device property %1 type %2.", KeyText(Key), Hex(Type));
    // Fewer than 40 bytes throws; otherwise all Size bytes are copied into a new array.
    if (Size < 40)
        throw exc::runtime_exc_t("Invalid device property %1 size %2.", KeyText(Key), Hex(Size));
    auto bytes = std::make_shared<Common::CArray<unsigned char>>(Size);
    util::SafeMemCopy(bytes->data(), Buffer.Get(), Size);
    return bytes;
}

void CDeviceProperty::Dump() const
{
    // The array and list flags are tested before the switch, so 0x1007 fails here rather than as
    // an unknown type.
    if (Type & 0x1000)
        throw exc::runtime_exc_t("Invalid device array property %1 type.", Hex(Type));
    if (Type & 0x2000)
        throw exc::runtime_exc_t("Invalid device list property %1 type.", Hex(Type));
    switch (Type) {
    // Types 0x0 and 0x1 pass without a check; 0x7 and 0x13 are checked by their getters, whose
    // values are discarded.
    case 0x0:
    case 0x1: return;
    case 0x7: GetUInt32(); return;
    case 0x13: GetSecurityDescriptor(); return;
    default: throw exc::runtime_exc_t("Invalid device property %1 type.", Hex(Type));
    }
}

void DumpUInt32Value(const std::string& name, std::uint32_t value)
{
    if (CLibraryLog::Instance().Level() < 1)
        return;
    // The last error is saved and restored around the log call, so a caller can still read
    // GetLastError after dumping.
    const DWORD error = ::GetLastError();
    CLibraryLog::Instance().Detail("> " + name + "=" + Hex(value));
    ::SetLastError(error);
}

}  // namespace DeviceSetup
}  // namespace Windows
