/*
 * Declares the driver database readers and the records they fill. A driver_store_t pairs the
 * opened hive key with a repository object, and the readers join to that key the relative KeyPath
 * strings built by the repository structs. The name ReadRegistrationName returns is the infName
 * that ReadRegistrationInfo and LoadRegistrationInfo take, and the other readers take a package
 * name such as those in PackageNames.
 */
#pragma once
// Readers of the driver database in an offline DRIVERS hive: registrations of
// device ids and INF files, driver packages, descriptors and string resources.

#include "converter/registry/registry_operations.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Windows {
namespace DriverStore {

using key_t = Registry::key_t;
using string_list_t = std::vector<std::wstring>;

class CDriverStoreRepository {
public:
    // The hive key paired with a new repository.
    static std::pair<key_t, std::shared_ptr<CDriverStoreRepository>> Create(const key_t& hive);
};

using driver_store_t = std::pair<key_t, std::shared_ptr<CDriverStoreRepository>>;

struct CDriverStorePackagesRepository {
    // Relative to the hive key, with no leading separator.
    std::wstring KeyPath;
    static std::shared_ptr<CDriverStorePackagesRepository> Create(const std::wstring& package);
};

struct CDriverStoreDescriptorsRepository {
    std::wstring KeyPath;
    static std::shared_ptr<CDriverStoreDescriptorsRepository> Create(const std::wstring& packagePath,
                                                                     const std::wstring& descriptor);
};

struct CDriverStoreConfigurationsRepository {
    std::wstring KeyPath;
    static std::shared_ptr<CDriverStoreConfigurationsRepository> Create(const std::wstring& packagePath,
                                                                        const std::wstring& configuration);
};

struct CDriverRegistrationInfo {
    // Filled from the default multi-string value; Dump dereferences it.
    std::shared_ptr<string_list_t> PackageNames;
    // Read from the "Active" value of the INF's key.
    std::wstring ActivePackageName;
    std::shared_ptr<string_list_t> ConfigurationNames;

    void Dump() const;
};

struct CDriverPackageInfo {
    std::wstring InfFileName;
    std::wstring ProviderName;
    // Bytes 8 to 23 of the 48-byte Version value.
    GUID DeviceClass{};
    // Bytes 24 to 31 of Version.
    FILETIME DriverFileTime{};
    // The four words at offset 32, written as "a.b.c.d" with the most significant word first.
    std::wstring DriverVersion;
};

struct CDriverDescriptionInfo {
    // These three are read from the descriptor key's values of the same names.
    std::wstring Configuration;
    std::wstring Description;
    std::wstring Manufacturer;
};

using string_resources_t = std::map<std::wstring, std::wstring>;

std::wstring ReadRegistrationName(const driver_store_t& store, const std::wstring& deviceId);
std::shared_ptr<CDriverRegistrationInfo> ReadRegistrationInfo(const driver_store_t& store, const std::wstring& infName);
std::shared_ptr<CDriverRegistrationInfo> LoadRegistrationInfo(const driver_store_t& store, const std::wstring& deviceId,
                                                              const std::wstring& infName);
std::shared_ptr<CDriverPackageInfo> ReadPackageInfo(const driver_store_t& store, const std::wstring& package);
std::shared_ptr<CDriverDescriptionInfo> ReadDescriptionInfo(const driver_store_t& store, const std::wstring& deviceId,
                                                            const std::wstring& package);
// Takes the hive key itself rather than a driver_store_t.
void ReadStringResources(const key_t& hive, const std::wstring& package, string_resources_t& resources);
// The format receives the four words in the given order.
std::wstring FormatDriverVersion(const wchar_t* format, WORD first, WORD second, WORD third, WORD fourth);

}  // namespace DriverStore
}  // namespace Windows
