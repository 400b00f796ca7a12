/*
 * Gathers everything the offline driver database holds about the adapter's staged driver into one
 * CHvNicDriverStoreInfo. SearchDriverStoreInfo first resolves the device id to the active package
 * and its single configuration, then runs each loader in turn. Package-level data (package info
 * and string resources) needs only the package; the rest also needs the configuration or the
 * device id. Each Load function reads through a Read helper or the DriverStore library and traces
 * what it got; registry reads open keys under the configuration's path below store.first. A loader
 * that throws ends the search before any record is returned.
 */
#include "converter/hyperv/driver_store_info.h"

#include "converter/common/log_lines.h"
#include "converter/common/text_helpers.h"
#include "converter/driverstore/device_property.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/uuid_text.h"
#include "framework/win/reg_key.h"

#include <cstdio>

namespace Windows {
namespace HyperV {
namespace {

// Property category shared by both keys below; the keys differ only in property id, 29 for
// characteristics and 25 for the security descriptor.
const GUID kDeviceProperties = {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}};
const DeviceSetup::DevicePropertyKey kDeviceCharacteristics = {kDeviceProperties, 29};
const DeviceSetup::DevicePropertyKey kDeviceSecurity = {kDeviceProperties, 25};

std::wstring ConfigurationPath(const std::wstring& package, const std::wstring& configuration)
{
    // Builds the package's repository key path, then the configuration path nested under it. Only
    // text is produced; no key is opened here.
    const std::wstring packagePath = DriverStore::CDriverStorePackagesRepository::Create(package)->KeyPath;
    return DriverStore::CDriverStoreConfigurationsRepository::Create(packagePath, configuration)->KeyPath;
}

Registry::key_t OpenConfiguration(const driver_store_t& store, const std::wstring& package,
                                  const std::wstring& configuration, const std::wstring& subKey = L"")
{
    // An empty subKey, the default, opens the configuration key itself; otherwise the key one
    // level below it, such as "Driver" or "Properties", is opened.
    std::wstring path = ConfigurationPath(package, configuration);
    if (!subKey.empty())
        path += L"\\" + subKey;
    // Paths are relative to store.first, and every key is opened read-only.
    return Registry::OpenSubKey(store.first, path, KEY_READ);
}

Registry::key_t OpenTracedSubKey(const Registry::key_t& key, const std::wstring& subKey)
{
    // Traces before opening, so if the open throws, the log already names the subkey.
    log::Detail("[Registry] !%1() [%2],%3", "OpenSubKey", log::Utf8(subKey), log::Hex(KEY_READ));
    return Registry::OpenSubKey(key, subKey, KEY_READ);
}

std::wstring ReadTracedString(const Registry::key_t& key, const std::wstring& name)
{
    // Traces before reading, so a failed read is preceded by the value's name in the log.
    log::Detail("[Registry] !%1() \"%2\"=%3", "ReadString", log::Utf8(name), "REG_SZ");
    return Registry::ReadString(key, name);
}

std::string FileTimeText(const FILETIME& time)
{
    SYSTEMTIME system{};
    if (!::FileTimeToSystemTime(&time, &system))
        throw exc::win_sys_exc_t("Failed to convert FILETIME to SYSTEMTIME.", ::GetLastError());
    char text[64];
    // Day-month-year with the time down to milliseconds, zero-padded and braced. This differs from
    // FormatDriverDate's unpadded month-first form.
    std::snprintf(text, sizeof(text), "{%02d-%02d-%04d %02d:%02d:%02d.%03d}", system.wDay, system.wMonth, system.wYear,
                  system.wHour, system.wMinute, system.wSecond, system.wMilliseconds);
    return text;
}

}  // namespace

const std::wstring& CHvNicDriverStoreInfo::GetStringResource(const std::wstring& key) const
{
    // A null map and a missing key both end in the throw below. The returned reference points into
    // the map that StringResources owns, so it stays valid only as long as that map does.
    if (StringResources) {
        const auto found = StringResources->find(key);
        if (found != StringResources->end())
            return found->second;
    }
    throw exc::runtime_exc_t("Cannot find Windows Driver Store string resource %1.", log::Utf8(key));
}

std::pair<std::wstring, std::wstring> GetConfigurationName(const driver_store_t& store, const std::wstring& deviceId)
{
    const std::wstring infName = DriverStore::ReadRegistrationName(store, deviceId);
    const auto registration = DriverStore::LoadRegistrationInfo(store, deviceId, infName);
    // Exactly one configuration name is accepted. A null list, an empty list or several names all
    // throw, so names.second is never ambiguous.
    if (!registration->ConfigurationNames || registration->ConfigurationNames->size() != 1)
        throw exc::runtime_exc_t("Unexpected configuration names for %1 devices.", log::Utf8(deviceId));
    // ActivePackageName, not infName, names the package that every later loader uses.
    return {registration->ActivePackageName, registration->ConfigurationNames->front()};
}

std::shared_ptr<DriverStore::CDriverPackageInfo> LoadPackageInfo(const driver_store_t& store,
                                                                 const std::wstring& package)
{
    auto info = DriverStore::ReadPackageInfo(store, package);
    log::Detail("[Task] Found package info for %1 package:", log::Quoted(package));
    // Dump lines are built only when dumping, so FileTimeText's conversion, and its possible
    // throw, happens only then.
    if (log::Dumping()) {
        log::Dump("InfFileName", log::Quoted(info->InfFileName));
        log::Dump("ProviderName", log::Quoted(info->ProviderName));
        log::Dump("DeviceClass", strings::UuidToString(info->DeviceClass));
        log::Dump("DriverFileTime", FileTimeText(info->DriverFileTime));
        log::Dump("DriverVersion", log::Quoted(info->DriverVersion));
    }
    return info;
}

std::shared_ptr<DriverStore::CDriverDescriptionInfo> LoadDescriptionInfo(const driver_store_t& store,
                                                                         const std::wstring& deviceId,
                                                                         const std::wstring& package)
{
    auto info = DriverStore::ReadDescriptionInfo(store, deviceId, package);
    log::Detail("[Task] Loaded description info for \"%1\" package, \"%2\" device:", log::Utf8(package),
                log::Utf8(deviceId));
    // Configuration is the section name later written as InfSection. Description and Manufacturer
    // are resource keys that GetStringResource resolves when the class key is created.
    log::Dump("ConfigurationName", log::Quoted(info->Configuration));
    log::Dump("DescriptionId", log::Quoted(info->Description));
    log::Dump("ManufacturerId", log::Quoted(info->Manufacturer));
    return info;
}

std::shared_ptr<CHvNicDeviceInfo> ReadDeviceInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration)
{
    log::Detail(
        "[WindowsDriverStore] Reading Hyper-V Network Adapter device information (\"%1\" package, \"%2\" config)",
        log::Utf8(package), log::Utf8(configuration));
    // Values sit on the configuration key itself, except DedicatedProcessor, which is read from
    // its Device subkey.
    const Registry::key_t key = OpenConfiguration(store, package, configuration);
    auto info = std::make_shared<CHvNicDeviceInfo>();
    info->ConfigFlags = Registry::ReadInt32(key, L"ConfigFlags");
    info->NtServiceName = ReadTracedString(key, L"Service");
    info->DedicatedProcessor = Registry::ReadInt32(OpenTracedSubKey(key, L"Device"), L"DedicatedProcessor");
    return info;
}

std::shared_ptr<CHvNicDeviceInfo> LoadDeviceInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration)
{
    auto info = ReadDeviceInfo(store, package, configuration);
    log::Detail("[Task] Loaded Hyper-V Network Adapter device information for \"%1\" package, \"%2\" configuration:",
                log::Utf8(package), log::Utf8(configuration));
    log::Dump("ConfigFlags", log::Hex(info->ConfigFlags));
    log::Dump("DedicatedProcessor", log::Hex(info->DedicatedProcessor));
    log::Dump("NtServiceName", log::Quoted(info->NtServiceName));
    return info;
}

std::shared_ptr<CHvNicDriverInfo> ReadDriverInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration)
{
    log::Detail(
        "[WindowsDriverStore] Reading Hyper-V Network Adapter driver information (\"%1\" package, \"%2\" config)",
        log::Utf8(package), log::Utf8(configuration));
    // Driver values come from the configuration's Driver subkey, and the bind ranges from
    // Ndi\Interfaces below it. BusType keeps its default.
    const Registry::key_t key = OpenConfiguration(store, package, configuration, L"Driver");
    auto info = std::make_shared<CHvNicDriverInfo>();
    info->InterfaceType = Registry::ReadInt32(key, L"*IfType");
    info->MediaType = Registry::ReadInt32(key, L"*MediaType");
    info->PhysicalMediaType = Registry::ReadInt32(key, L"*PhysicalMediaType");
    info->Characteristics = Registry::ReadInt32(key, L"Characteristics");
    const Registry::key_t interfaces = OpenTracedSubKey(key, L"Ndi\\Interfaces");
    // Each range is read as one string, which BuildNetworkConfigurationProperties turns into a
    // single-element list.
    info->LowerRange = ReadTracedString(interfaces, L"LowerRange");
    info->UpperRange = ReadTracedString(interfaces, L"UpperRange");
    return info;
}

std::shared_ptr<CHvNicDriverInfo> LoadDriverInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration)
{
    auto info = ReadDriverInfo(store, package, configuration);
    log::Detail("[Task] Loaded Hyper-V Network Adapter driver information for \"%1\" package, \"%2\" configuration:",
                log::Utf8(package), log::Utf8(configuration));
    log::Dump("InterfaceType", log::Hex(info->InterfaceType));
    log::Dump("MediaType", log::Hex(info->MediaType));
    log::Dump("PhysicalMediaType", log::Hex(info->PhysicalMediaType));
    log::Dump("Characteristics", log::Hex(info->Characteristics));
    log::Dump("BusType", log::Hex(info->BusType));
    log::Dump("LowerRange", log::Quoted(info->LowerRange));
    log::Dump("UpperRange", log::Quoted(info->UpperRange));
    return info;
}

std::wstring LoadDriverSubKey(const driver_store_t&, const std::wstring& package, const std::wstring& configuration)
{
    // Only builds the Driver key's path from the names and opens nothing. A missing key therefore
    // surfaces later, when CreateDeviceClassInstance opens this path under DriversKey.
    const std::wstring path = strings::FormatPositionalW(L"%1\\Driver", ConfigurationPath(package, configuration));
    log::Detail(
        "[Task] Loaded Hyper-V Network Adapter driver Windows Registry subkey for \"%1\" package, \"%2\" "
        "configuration:",
        log::Utf8(package), log::Utf8(configuration));
    log::Dump("DriverSubKey", log::Quoted(path));
    return path;
}

std::shared_ptr<CHvNicPropertiesInfo> LoadPropertiesInfo(const driver_store_t& store, const std::wstring& package,
                                                         const std::wstring& configuration)
{
    const Registry::key_t key = OpenConfiguration(store, package, configuration, L"Properties");
    // Both properties are read before anything is logged or stored, so a missing one throws before
    // the trace heading appears.
    const auto characteristics = DeviceSetup::CDeviceProperty::Read(key, kDeviceCharacteristics);
    const auto security = DeviceSetup::CDeviceProperty::Read(key, kDeviceSecurity);
    log::Detail("[Task] Loaded Hyper-V Network Adapter device properties for \"%1\" package, \"%2\" configuration:",
                log::Utf8(package), log::Utf8(configuration));
    auto info = std::make_shared<CHvNicPropertiesInfo>();
    info->DeviceSecurity = security->GetSecurityDescriptor();
    info->DeviceCharacteristics = characteristics->GetUInt32();
    log::Dump("DeviceCharacteristics", log::Hex(info->DeviceCharacteristics));
    // The security descriptor is hex-dumped, braced, only when dumping.
    if (log::Dumping())
        log::Dump("DeviceSecurity",
                  "{" + strings::BytesToHex(info->DeviceSecurity->size(), info->DeviceSecurity->data()) + "}");
    return info;
}

std::shared_ptr<DriverStore::string_resources_t> LoadStringResources(const driver_store_t& store,
                                                                     const std::wstring& package)
{
    auto resources = std::make_shared<DriverStore::string_resources_t>();
    // ReadStringResources fills the map in place from store.first and the package name. Entries
    // are traced one per line only when dumping.
    DriverStore::ReadStringResources(store.first, package, *resources);
    log::Detail("[Task] Loaded string resources for \"%1\" package:", log::Utf8(package));
    if (log::Dumping())
        for (const auto& entry : *resources)
            log::Detail("> %1=%2", log::Quoted(entry.first), log::Quoted(entry.second));
    return resources;
}

std::shared_ptr<CHvNicDriverStoreInfo> SearchDriverStoreInfo(const driver_store_t& store, const std::wstring& deviceId)
{
    CLibraryLog::Instance().Info(strings::FormatPositional(
        "[Task] Searching for Windows Driver Store information (\"%1\" deviceid)", log::Utf8(deviceId)));
    // Names are resolved first, because every later loader keys on this package and configuration.
    const auto names = GetConfigurationName(store, deviceId);
    const std::wstring& package = names.first;
    const std::wstring& configuration = names.second;
    auto info = std::make_shared<CHvNicDriverStoreInfo>();
    // Fields are filled in this order. CreateDeviceClassInstance later uses DriverSubKey,
    // StringResources, PackageInfo and DescriptionInfo; BuildNetworkConfigurationProperties uses
    // DriverInfo and DeviceInfo.
    info->PackageInfo = LoadPackageInfo(store, package);
    info->DescriptionInfo = LoadDescriptionInfo(store, deviceId, package);
    info->DeviceInfo = LoadDeviceInfo(store, package, configuration);
    info->DriverInfo = LoadDriverInfo(store, package, configuration);
    info->DriverSubKey = LoadDriverSubKey(store, package, configuration);
    info->PropertiesInfo = LoadPropertiesInfo(store, package, configuration);
    info->StringResources = LoadStringResources(store, package);
    return info;
}

}  // namespace HyperV
}  // namespace Windows
