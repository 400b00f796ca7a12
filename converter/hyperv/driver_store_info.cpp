#include "converter/hyperv/driver_store_info.h"

#include "converter/common/library_log.h"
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

const GUID kDeviceProperties = {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}};
const DeviceSetup::DevicePropertyKey kDeviceCharacteristics = {kDeviceProperties, 29};
const DeviceSetup::DevicePropertyKey kDeviceSecurity = {kDeviceProperties, 25};

std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

std::string Quoted(const std::wstring& text)
{
    return "\"" + Utf8(text) + "\"";
}

std::string Hex(DWORD value)
{
    return strings::ToHexString(static_cast<unsigned long>(value));
}

bool Dumping()
{
    return CLibraryLog::Instance().Level() >= 1;
}

template <typename... Args>
void Detail(const char* format, const Args&... args)
{
    CLibraryLog::Instance().Detail(strings::FormatPositional(format, args...));
}

void DumpValue(const char* label, const std::string& value)
{
    if (Dumping())
        Detail("> %1=%2", label, value);
}

std::wstring ConfigurationPath(const std::wstring& package, const std::wstring& configuration)
{
    const std::wstring packagePath = DriverStore::CDriverStorePackagesRepository::Create(package)->KeyPath;
    return DriverStore::CDriverStoreConfigurationsRepository::Create(packagePath, configuration)->KeyPath;
}

Registry::key_t OpenConfiguration(const driver_store_t& store, const std::wstring& package,
                                  const std::wstring& configuration, const std::wstring& subKey = L"")
{
    std::wstring path = ConfigurationPath(package, configuration);
    if (!subKey.empty())
        path += L"\\" + subKey;
    return Registry::OpenSubKey(store.first, path, KEY_READ);
}

Registry::key_t OpenTracedSubKey(const Registry::key_t& key, const std::wstring& subKey)
{
    Detail("[Registry] !%1() [%2],%3", "OpenSubKey", Utf8(subKey), Hex(KEY_READ));
    return Registry::OpenSubKey(key, subKey, KEY_READ);
}

std::wstring ReadTracedString(const Registry::key_t& key, const std::wstring& name)
{
    Detail("[Registry] !%1() \"%2\"=%3", "ReadString", Utf8(name), "REG_SZ");
    return Registry::ReadString(key, name);
}

std::string FileTimeText(const FILETIME& time)
{
    SYSTEMTIME system{};
    if (!::FileTimeToSystemTime(&time, &system))
        throw exc::win_sys_exc_t("Failed to convert FILETIME to SYSTEMTIME.", ::GetLastError());
    char text[64];
    std::snprintf(text, sizeof(text), "{%02d-%02d-%04d %02d:%02d:%02d.%03d}", system.wDay, system.wMonth,
                  system.wYear, system.wHour, system.wMinute, system.wSecond, system.wMilliseconds);
    return text;
}

}  // namespace

const std::wstring& CHvNicDriverStoreInfo::GetStringResource(const std::wstring& key) const
{
    if (StringResources) {
        const auto found = StringResources->find(key);
        if (found != StringResources->end())
            return found->second;
    }
    throw exc::runtime_exc_t("Cannot find Windows Driver Store string resource %1.", Utf8(key));
}

std::pair<std::wstring, std::wstring> GetConfigurationName(const driver_store_t& store, const std::wstring& deviceId)
{
    const std::wstring infName = DriverStore::ReadRegistrationName(store, deviceId);
    const auto registration = DriverStore::LoadRegistrationInfo(store, deviceId, infName);
    if (!registration->ConfigurationNames || registration->ConfigurationNames->size() != 1)
        throw exc::runtime_exc_t("Unexpected configuration names for %1 devices.", Utf8(deviceId));
    return {registration->ActivePackageName, registration->ConfigurationNames->front()};
}

std::shared_ptr<DriverStore::CDriverPackageInfo> LoadPackageInfo(const driver_store_t& store,
                                                                 const std::wstring& package)
{
    auto info = DriverStore::ReadPackageInfo(store, package);
    Detail("[Task] Found package info for %1 package:", Quoted(package));
    if (Dumping()) {
        DumpValue("InfFileName", Quoted(info->InfFileName));
        DumpValue("ProviderName", Quoted(info->ProviderName));
        DumpValue("DeviceClass", strings::UuidToString(info->DeviceClass));
        DumpValue("DriverFileTime", FileTimeText(info->DriverFileTime));
        DumpValue("DriverVersion", Quoted(info->DriverVersion));
    }
    return info;
}

std::shared_ptr<DriverStore::CDriverDescriptionInfo> LoadDescriptionInfo(const driver_store_t& store,
                                                                         const std::wstring& deviceId,
                                                                         const std::wstring& package)
{
    auto info = DriverStore::ReadDescriptionInfo(store, deviceId, package);
    Detail("[Task] Loaded description info for \"%1\" package, \"%2\" device:", Utf8(package), Utf8(deviceId));
    DumpValue("ConfigurationName", Quoted(info->Configuration));
    DumpValue("DescriptionId", Quoted(info->Description));
    DumpValue("ManufacturerId", Quoted(info->Manufacturer));
    return info;
}

std::shared_ptr<CHvNicDeviceInfo> ReadDeviceInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration)
{
    Detail("[WindowsDriverStore] Reading Hyper-V Network Adapter device information (\"%1\" package, \"%2\" config)",
           Utf8(package), Utf8(configuration));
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
    Detail("[Task] Loaded Hyper-V Network Adapter device information for \"%1\" package, \"%2\" configuration:",
           Utf8(package), Utf8(configuration));
    DumpValue("ConfigFlags", Hex(info->ConfigFlags));
    DumpValue("DedicatedProcessor", Hex(info->DedicatedProcessor));
    DumpValue("NtServiceName", Quoted(info->NtServiceName));
    return info;
}

std::shared_ptr<CHvNicDriverInfo> ReadDriverInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration)
{
    Detail("[WindowsDriverStore] Reading Hyper-V Network Adapter driver information (\"%1\" package, \"%2\" config)",
           Utf8(package), Utf8(configuration));
    const Registry::key_t key = OpenConfiguration(store, package, configuration, L"Driver");
    auto info = std::make_shared<CHvNicDriverInfo>();
    info->InterfaceType = Registry::ReadInt32(key, L"*IfType");
    info->MediaType = Registry::ReadInt32(key, L"*MediaType");
    info->PhysicalMediaType = Registry::ReadInt32(key, L"*PhysicalMediaType");
    info->Characteristics = Registry::ReadInt32(key, L"Characteristics");
    const Registry::key_t interfaces = OpenTracedSubKey(key, L"Ndi\\Interfaces");
    info->LowerRange = ReadTracedString(interfaces, L"LowerRange");
    info->UpperRange = ReadTracedString(interfaces, L"UpperRange");
    return info;
}

std::shared_ptr<CHvNicDriverInfo> LoadDriverInfo(const driver_store_t& store, const std::wstring& package,
                                                 const std::wstring& configuration)
{
    auto info = ReadDriverInfo(store, package, configuration);
    Detail("[Task] Loaded Hyper-V Network Adapter driver information for \"%1\" package, \"%2\" configuration:",
           Utf8(package), Utf8(configuration));
    DumpValue("InterfaceType", Hex(info->InterfaceType));
    DumpValue("MediaType", Hex(info->MediaType));
    DumpValue("PhysicalMediaType", Hex(info->PhysicalMediaType));
    DumpValue("Characteristics", Hex(info->Characteristics));
    DumpValue("BusType", Hex(info->BusType));
    DumpValue("LowerRange", Quoted(info->LowerRange));
    DumpValue("UpperRange", Quoted(info->UpperRange));
    return info;
}

std::wstring LoadDriverSubKey(const driver_store_t&, const std::wstring& package, const std::wstring& configuration)
{
    const std::wstring path = strings::FormatPositionalW(L"%1\\Driver", ConfigurationPath(package, configuration));
    Detail("[Task] Loaded Hyper-V Network Adapter driver Windows Registry subkey for \"%1\" package, \"%2\" "
           "configuration:",
           Utf8(package), Utf8(configuration));
    DumpValue("DriverSubKey", Quoted(path));
    return path;
}

std::shared_ptr<CHvNicPropertiesInfo> LoadPropertiesInfo(const driver_store_t& store, const std::wstring& package,
                                                         const std::wstring& configuration)
{
    const Registry::key_t key = OpenConfiguration(store, package, configuration, L"Properties");
    const auto characteristics = DeviceSetup::CDeviceProperty::Read(key, kDeviceCharacteristics);
    const auto security = DeviceSetup::CDeviceProperty::Read(key, kDeviceSecurity);
    Detail("[Task] Loaded Hyper-V Network Adapter device properties for \"%1\" package, \"%2\" configuration:",
           Utf8(package), Utf8(configuration));
    auto info = std::make_shared<CHvNicPropertiesInfo>();
    info->DeviceSecurity = security->GetSecurityDescriptor();
    info->DeviceCharacteristics = characteristics->GetUInt32();
    DumpValue("DeviceCharacteristics", Hex(info->DeviceCharacteristics));
    if (Dumping())
        DumpValue("DeviceSecurity",
                  "{" + strings::BytesToHex(info->DeviceSecurity->size(), info->DeviceSecurity->data()) + "}");
    return info;
}

std::shared_ptr<DriverStore::string_resources_t> LoadStringResources(const driver_store_t& store,
                                                                     const std::wstring& package)
{
    auto resources = std::make_shared<DriverStore::string_resources_t>();
    DriverStore::ReadStringResources(store.first, package, *resources);
    Detail("[Task] Loaded string resources for \"%1\" package:", Utf8(package));
    if (Dumping())
        for (const auto& entry : *resources)
            Detail("> %1=%2", Quoted(entry.first), Quoted(entry.second));
    return resources;
}

std::shared_ptr<CHvNicDriverStoreInfo> SearchDriverStoreInfo(const driver_store_t& store,
                                                             const std::wstring& deviceId)
{
    CLibraryLog::Instance().Info(strings::FormatPositional(
        "[Task] Searching for Windows Driver Store information (\"%1\" deviceid)", Utf8(deviceId)));
    const auto names = GetConfigurationName(store, deviceId);
    const std::wstring& package = names.first;
    const std::wstring& configuration = names.second;
    auto info = std::make_shared<CHvNicDriverStoreInfo>();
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
