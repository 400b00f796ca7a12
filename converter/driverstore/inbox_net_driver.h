/*
 * Declares every read and write step as a free function, callable alone; the reads produce
 * descriptors_t and configurations_t, which SNetDriverStaging carries into the writers.
 */
#pragma once
// Staging the inbox network driver into an offline driver store: the model
// entries and install configurations of the device read from the package's
// INF file and written into the driver database.

#include "converter/driverstore/driver_database.h"
#include "converter/infsetup/inf_registry.h"
#include "converter/infsetup/inf_sections.h"

#include <memory>
#include <string>
#include <vector>

namespace Windows {
namespace DriverStore {

// One model line that matched the device, with the manufacturer entry it was listed under.
struct CNetDriverPackageDescriptor {
    std::shared_ptr<InfSetup::CInfSetupFileDevice> Manufacturer;
    std::shared_ptr<InfSetup::CInfSetupFileModel> Model;
};

// What one model's configuration section yields: the net install data, the AddReg entries of the
// install and hardware sections, and the services.
struct CNetDriverPackageConfiguration {
    std::shared_ptr<InfSetup::SInfSetupFileNetInstall> NetInstall;
    InfSetup::registry_entries_t InstallRegistry;
    InfSetup::registry_entries_t HardwareRegistry;
    // The writer accepts exactly one entry here.
    InfSetup::record_list_t<InfSetup::CInfSetupFileService> Services;
};

using descriptors_t = std::shared_ptr<Common::CArray<std::shared_ptr<CNetDriverPackageDescriptor>>>;
using configurations_t = std::shared_ptr<Common::CArray<std::shared_ptr<CNetDriverPackageConfiguration>>>;

// What the writers share.
struct SNetDriverStaging {
    std::wstring DeviceId;
    std::wstring ActivePackageName;
    // The offline hive that all writers create keys in.
    key_t Hive;
    // Kept open from StageInboxNetDriver until the strings are written, since token expansion goes
    // through it.
    std::shared_ptr<InfSetup::CInfSetupFile> Inf;
    descriptors_t Descriptors;
    // Same length and order as Descriptors; the writers pair the two by index.
    configurations_t Configurations;
};

// True when the active package key has both Configurations and Descriptors subkeys.
bool IsInboxNetDriverStaged(const driver_store_t& store, const std::wstring& deviceId);
void StageInboxNetDriver(const driver_store_t& store, const std::wstring& offlineDir, const std::wstring& deviceId);

// The INF file of the active package inside the image; names that are not a
// single path component are refused.
std::wstring InboxInfPath(const std::wstring& offlineDir, const std::wstring& package, const std::wstring& infName);

void ReadNetDriverInfVersion(const InfSetup::CInfSetupFile& inf);
descriptors_t ReadNetDriverDescriptors(const InfSetup::CInfSetupFile& inf, const std::wstring& deviceId);
configurations_t ReadNetDriverConfigurations(const InfSetup::CInfSetupFile& inf, const descriptors_t& descriptors);
std::shared_ptr<CNetDriverPackageConfiguration> ReadNetDriverConfiguration(const InfSetup::CInfSetupFile& inf,
                                                                           const InfSetup::CInfSetupFileModel& model);
InfSetup::registry_entries_t ReadRegistrySections(const InfSetup::CInfSetupFile& inf,
                                                  const InfSetup::string_list_t& sections);

// DumpInfFile logs only at level 1 or above; DumpTextLines refuses a null buffer at any level.
void DumpInfFile(const std::wstring& path);
void DumpTextLines(const char* buffer, std::size_t size);
void UnicodeToAnsi(const wchar_t* buffer, std::size_t count, std::vector<char>& ansi);

void WriteNetDriverDescriptors(const SNetDriverStaging& staging);
void WriteNetDriverDescriptor(const key_t& descriptors, const CNetDriverPackageDescriptor& descriptor);
void WriteNetDriverConfigurations(const SNetDriverStaging& staging);
void WriteNetDriverConfiguration(const SNetDriverStaging& staging, const InfSetup::CInfSetupFileModel& model,
                                 const CNetDriverPackageConfiguration& configuration);
void WriteNetDriverServices(const key_t& configurationKey, const CNetDriverPackageConfiguration& configuration);
void WriteNetDriverParameters(const key_t& driverKey, const InfSetup::registry_entries_t& installRegistry);
void WriteNetDriverParameter(const key_t& driverKey, const key_t& key, const std::wstring& relativePath);
void WriteNetDriverProperties(const key_t& deviceKey, const key_t& propertiesKey,
                              const InfSetup::registry_entries_t& hardwareRegistry);
void WriteNetDriverStrings(const SNetDriverStaging& staging);
void WriteNetDriverString(const SNetDriverStaging& staging, const key_t& strings, const std::wstring& text);

}  // namespace DriverStore
}  // namespace Windows
