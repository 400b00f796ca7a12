#pragma once
// Typed device properties as the offline image's registry keeps them: one
// subkey "{fmtid}\PPPP" per property under a "Properties" key, the default
// value typed 0xFFFF0000 | DEVPROPTYPE.

#include "converter/common/array.h"
#include "framework/win/unique_resource.h"

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace win {
class win_reg_key_t;
}

namespace Windows {
namespace DeviceSetup {

using key_t = boost::shared_ptr<win::win_reg_key_t>;

struct DevicePropertyKey {
    GUID fmtid;
    std::uint32_t pid;
};

// Laid out like the network setup property record.
class CDeviceProperty {
public:
    CDeviceProperty(const CDeviceProperty&) = delete;
    CDeviceProperty& operator=(const CDeviceProperty&) = delete;

    static std::shared_ptr<CDeviceProperty> Read(const key_t& parent, const DevicePropertyKey& key);

    std::uint32_t GetUInt32() const;
    std::shared_ptr<Common::CArray<unsigned char>> GetSecurityDescriptor() const;
    // The check of the level-2 dump: throws for a value it cannot show.
    void Dump() const;

    DevicePropertyKey Key{};
    std::uint32_t Reserved1 = 0;
    void* Reserved2 = nullptr;
    std::uint32_t Type = 0;
    std::uint32_t Size = 0;
    win::malloc_memory_t<void> Buffer;

private:
    CDeviceProperty() = default;
};

key_t GetDevicePropertyKeyPath(const key_t& parent, const DevicePropertyKey& key);
void WriteDeviceProperty(const key_t& parent, const DevicePropertyKey& key, const void* data, std::uint32_t size,
                         std::uint32_t type);
void SetInt32Property(const key_t& parent, const DevicePropertyKey& key, std::int32_t value);
void SetUInt32Property(const key_t& parent, const DevicePropertyKey& key, std::uint32_t value);
void SetInt64Property(const key_t& parent, const DevicePropertyKey& key, std::int64_t value);
void SetUInt64Property(const key_t& parent, const DevicePropertyKey& key, std::uint64_t value);
void SetFileTimeProperty(const key_t& parent, const DevicePropertyKey& key, const FILETIME& value);
void SetStringProperty(const key_t& parent, const DevicePropertyKey& key, const std::wstring& value);
void SetSecurityDescriptorProperty(const key_t& parent, const DevicePropertyKey& key, PSECURITY_DESCRIPTOR value);
void DumpUInt32Value(const std::string& name, std::uint32_t value);

}  // namespace DeviceSetup
}  // namespace Windows
