#pragma once
// What the offline image's driver database says about the staged driver of
// the Hyper-V synthetic adapter: package, descriptor, the configuration's
// device, driver and property values, the path of its Driver key and the
// package's string resources.

#include "converter/common/array.h"
#include "converter/driverstore/driver_database.h"

#include <windows.h>

#include <memory>
#include <string>

namespace Windows {
namespace HyperV {

using DriverStore::driver_store_t;

struct CHvNicDeviceInfo {
    DWORD ConfigFlags = 0;
    DWORD DedicatedProcessor = 0;
    std::wstring NtServiceName;
};

struct CHvNicDriverInfo {
    DWORD InterfaceType = 0;
    DWORD MediaType = 0;
    DWORD PhysicalMediaType = 0;
    DWORD Characteristics = 0;
    // Never read: the image's network setup gets 0.
    DWORD BusType = 0;
    std::wstring LowerRange;
    std::wstring UpperRange;
};

struct CHvNicPropertiesInfo {
    DWORD DeviceCharacteristics = 0;
    std::shared_ptr<Common::CArray<unsigned char>> DeviceSecurity;
};

struct CHvNicDriverStoreInfo {
    std::shared_ptr<DriverStore::CDriverPackageInfo> PackageInfo;
    std::shared_ptr<DriverStore::CDriverDescriptionInfo> DescriptionInfo;
    std::shared_ptr<CHvNicDeviceInfo> DeviceInfo;
    std::shared_ptr<CHvNicDriverInfo> DriverInfo;
    // Relative to the DRIVERS hive's root.
    std::wstring DriverSubKey;
    std::shared_ptr<CHvNicPropertiesInfo> PropertiesInfo;
    std::shared_ptr<DriverStore::string_resources_t> StringResources;

    // `key` with its '%' signs; the case must match the stored name.
    const std::wstring& GetStringResource(const std::wstring& key) const;
};

std::shared_ptr<CHvNicDriverStoreInfo> SearchDriverStoreInfo(const driver_store_t& store, const std::wstring& deviceId);

// The active package and its single configuration.
std::pair<std::wstring, std::wstring> GetConfigurationName(const driver_store_t& store, const std::wstring& deviceId);
std::shared_ptr<DriverStore::CDriverPackageInfo> LoadPackageInfo(const driver_store_t& store,
                                                                 const std::wstring& package);
std::shared_ptr<DriverStore::CDriverDescriptionInfo> LoadDescriptionInfo(const driver_store_t& store,
                                                                         const std::wstring& deviceId,
                                                                         const std::wstring& package);
std::shared_ptr<CHvNicDeviceInfo> ReadDeviceInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration);
std::shared_ptr<CHvNicDeviceInfo> LoadDeviceInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration);
std::shared_ptr<CHvNicDriverInfo> ReadDriverInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration);
std::shared_ptr<CHvNicDriverInfo> LoadDriverInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration);
std::wstring LoadDriverSubKey(const driver_store_t& store, const std::wstring& package,
                              const std::wstring& configuration);
std::shared_ptr<CHvNicPropertiesInfo> LoadPropertiesInfo(const driver_store_t& store, const std::wstring& package,
                                                         const std::wstring& configuration);
std::shared_ptr<DriverStore::string_resources_t> LoadStringResources(const driver_store_t& store,
                                                                     const std::wstring& package);

}  // namespace HyperV
}  // namespace Windows
