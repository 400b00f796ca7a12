/*
 * Finds or writes the adapter's Plug and Play device key in the offline SYSTEM hive.
 * SearchPnpNetworkDevice builds the Enum path from the context. ReadPnpNetworkDevice checks the
 * key's class and reads its ids and name into the shared context, and MakePnpNetworkDevice records
 * the outcome together with that path. When the key is absent, CreatePnpNetworkDevice writes its
 * values, then its "Device Parameters" and "Properties" subkeys, taking ids and names from the
 * context and texts from the driver store info. The format helpers build the composite texts that
 * these values hold.
 */
#include "converter/hyperv/pnp_network_device.h"

#include "converter/common/log_lines.h"
#include "converter/driverstore/device_property.h"
#include "converter/registry/nt_dll.h"
#include "framework/win/reg_key.h"

#include <cstdio>
#include <cstring>

namespace Windows {
namespace HyperV {
namespace {

using DeviceSetup::DevicePropertyKey;

constexpr GUID kDriverKeys = {0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}};
constexpr GUID kInstallKeys = {0x83DA6326, 0x97A6, 0x4088, {0x94, 0x53, 0xA1, 0x92, 0x3F, 0x57, 0x3B, 0x29}};
constexpr GUID kDeviceKeys = {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}};
constexpr GUID kUnnamedA = {0x80497100, 0x8C73, 0x48B9, {0xAA, 0xD9, 0xCE, 0x38, 0x7E, 0x19, 0xC5, 0x6E}};
constexpr GUID kUnnamedB = {0x3464F7A4, 0x2444, 0x40B1, {0x98, 0x0A, 0xE0, 0x90, 0x3C, 0xB6, 0xD9, 0x12}};

constexpr std::uint32_t kTypeFileTime = 0x10;
constexpr std::uint32_t kTypeString = 0x12;

const wchar_t kParametersSddl[] = L"O:BAG:BAD:P(A;CI;KR;;;WD)(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;AC)";
const wchar_t kPropertiesSddl[] = L"O:SYG:SYD:P(A;CI;KA;;;SY)";

// The byte count includes the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes, tagged as
// kTypeString.
void WriteString(const Registry::key_t& key, const DevicePropertyKey& property, const std::wstring& text)
{
    DeviceSetup::WriteDeviceProperty(key, property, text.c_str(),
                                     static_cast<std::uint32_t>((text.size() + 1) * sizeof(wchar_t)), kTypeString);
}

void WriteFileTime(const Registry::key_t& key, const DevicePropertyKey& property, const FILETIME& time)
{
    DeviceSetup::WriteDeviceProperty(key, property, &time, sizeof(time), kTypeFileTime);
}

// Renders the hash as exactly eight lowercase hex digits, zero padded, so a hash of 0x1A2B becomes
// "00001a2b"; the 16-byte buffer holds the eight digits and the terminator.
std::string HashText(const std::wstring& text)
{
    const CUnicodeString value = CUnicodeString::Borrow(text.c_str());
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>(HashUnicodeString(value.Get())));
    return digits;
}

// Compares the two GUIDs byte for byte over the whole structure.
bool SameGuid(const GUID& left, const GUID& right)
{
    return std::memcmp(&left, &right, sizeof(GUID)) == 0;
}

}  // namespace

void CHvNicPnpNetworkDevice::Dump() const
{
    log::Dump("IsPresent", log::Bool(IsPresent));
    log::Dump("DriverId", log::Quoted(DriverId));
    log::Dump("PnpDeviceSubKey", log::Quoted(PnpDeviceSubKey));
}

// The three parts are joined in order; for example, InfFileName "a.inf", id "desc" and resource
// text "Adapter" give "@a.inf,desc;Adapter".
std::wstring FormatIndirectString(const CHvNicDriverStoreInfo& driverStore, const std::wstring& id)
{
    return strings::FormatPositionalW(L"@%1,%2;%3",
                                      {driverStore.PackageInfo->InfFileName, id, driverStore.GetStringResource(id)});
}

// Builds "<inf>:<manufacturer hash><description hash>:<configuration>:<driver version>:<first
// hardware id>" in UTF-8, then widens it. The two hashes sit side by side as sixteen hex digits.
// HardwareIds must not be empty, because front() is taken.
std::wstring FormatDriverNodeName(const context_t& context, const CHvNicDriverStoreInfo& driverStore)
{
    const auto& description = *driverStore.DescriptionInfo;
    const std::string text =
        log::Utf8(driverStore.PackageInfo->InfFileName) + ":" + HashText(description.Manufacturer) +
        HashText(description.Description) + ":" + log::Utf8(description.Configuration) + ":" +
        log::Utf8(driverStore.PackageInfo->DriverVersion) + ":" + log::Utf8(context->HardwareIds->front());
    return strings::Utf8ToWide(text);
}

// For example, "a.inf", a first hardware id "HW1" and configuration "Cfg" give "a.inf:HW1,Cfg";
// HardwareIds must not be empty.
std::wstring FormatConfigurationId(const context_t& context, const CHvNicDriverStoreInfo& driverStore)
{
    return strings::FormatPositionalW(L"%1:%2,%3", {driverStore.PackageInfo->InfFileName, context->HardwareIds->front(),
                                                    driverStore.DescriptionInfo->Configuration});
}

bool ReadPnpNetworkDevice(const context_t& context, const driver_store_info_t& driverStore, const std::wstring& path,
                          std::wstring& driverId)
{
    // Cleared first so that driverId is empty on every false return that happens before the Driver
    // read.
    driverId.clear();
    const Registry::key_t key = Registry::TryOpenSubKey(context->SystemKey, path);
    if (!key)
        return false;
    // A key whose ClassGUID is missing, or differs from the package's device class, counts as not
    // found.
    GUID deviceClass{};
    if (!Registry::TryReadGuid(key, L"ClassGUID", deviceClass) ||
        !SameGuid(deviceClass, driverStore->PackageInfo->DeviceClass))
        return false;
    // These reads store straight into the shared context, so a found device supplies the ids and
    // adapter name that the formatters and later steps use. Any read that fails makes the whole
    // device count as absent.
    if (!Registry::TryReadMultiString(key, L"CompatibleIDs", *context->CompatibleIds) ||
        !Registry::TryReadMultiString(key, L"HardwareID", *context->HardwareIds) ||
        !Registry::TryReadString(key, L"FriendlyName", context->AdapterName))
        return false;
    // The detail line is logged before the query, whatever its outcome, and the function's result
    // is whether "Driver" could be read.
    log::Detail("[Registry] !%1() \"%2\"=%3", "TryReadString", "Driver", "REG_SZ");
    return key->TryQueryString(L"Driver", driverId);
}

pnp_network_device_t MakePnpNetworkDevice(const GUID& vmBusId, bool found, const std::wstring& driverId,
                                          const std::wstring& subKey)
{
    // Logs the found or not-found line first; Dump then prints the record built below.
    log::Detail(found ? "[Task] Found PnP network device (\"%1\" vmbusid):"
                      : "[Task] PnP network device not found (\"%1\" vmbusid):",
                log::Braced(vmBusId));
    auto device = std::make_shared<CHvNicPnpNetworkDevice>();
    device->IsPresent = found;
    device->DriverId = driverId;
    device->PnpDeviceSubKey = subKey;
    device->Dump();
    return device;
}

pnp_network_device_t SearchPnpNetworkDevice(const context_t& context, const driver_store_info_t& driverStore)
{
    log::Info("[Task] Searching for PnP network device (\"%1\" vmbusid)", log::Braced(context->VmBusId));
    // For example, a control set subkey "ControlSet001" and instance id "X" give
    // "ControlSet001\Enum\X", relative to SystemKey.
    const std::wstring path =
        strings::FormatPositionalW(L"%1\\Enum\\%2", {context->CurrentControlSetSubKey, context->DeviceInstanceId});
    std::wstring driverId;
    const bool found = ReadPnpNetworkDevice(context, driverStore, path, driverId);
    // The path is kept even when nothing is found, because CreatePnpNetworkDevice later writes the
    // key at this same PnpDeviceSubKey.
    return MakePnpNetworkDevice(context->VmBusId, found, found ? driverId : std::wstring(), path);
}

void CreatePnpNetworkDeviceContainer(const context_t& context, const driver_store_info_t& driverStore,
                                     const pnp_network_device_t& device)
{
    const auto& store = *driverStore;
    // Writes the device key's values. Ids, container id and name come from the context; class,
    // flags, security and service come from the driver store info. DeviceDesc and Mfg are written
    // as "@<inf>,<id>;<text>" strings.
    const Registry::key_t key = Registry::CreateSubKey(context->SystemKey, device->PnpDeviceSubKey);
    Registry::WriteInt32(key, L"Capabilities", 0x90);
    Registry::WriteString(key, L"ClassGUID", strings::UuidToWString(store.PackageInfo->DeviceClass));
    Registry::WriteMultiString(key, L"CompatibleIDs", *context->CompatibleIds);
    Registry::WriteInt32(key, L"ConfigFlags", store.DeviceInfo->ConfigFlags);
    Registry::WriteString(key, L"ContainerID", strings::UuidToWString(context->ContainerId));
    Registry::WriteInt32(key, L"DeviceCharacteristics", store.PropertiesInfo->DeviceCharacteristics);
    Registry::WriteString(key, L"DeviceDesc", FormatIndirectString(store, store.DescriptionInfo->Description));
    Registry::WriteString(key, L"FriendlyName", context->AdapterName);
    Registry::WriteMultiString(key, L"HardwareID", *context->HardwareIds);
    Registry::WriteString(key, L"Mfg", FormatIndirectString(store, store.DescriptionInfo->Manufacturer));
    Registry::WriteBinary(key, L"Security", *store.PropertiesInfo->DeviceSecurity);
    Registry::WriteString(key, L"Service", store.DeviceInfo->NtServiceName);
}

void CreatePnpNetworkDeviceParameters(const context_t& context, const driver_store_info_t& driverStore,
                                      const pnp_network_device_t& device)
{
    // "Device Parameters" is a subkey of the device key; its security descriptor is set before its
    // single value is written.
    const Registry::key_t key =
        Registry::CreateSubKey(context->SystemKey, device->PnpDeviceSubKey + L"\\Device Parameters");
    Registry::SetSecurity(key, kParametersSddl);
    Registry::WriteInt32(key, L"DedicatedProcessor", driverStore->DeviceInfo->DedicatedProcessor);
}

void CreatePnpNetworkDeviceProperties(const context_t& context, const driver_store_info_t& driverStore,
                                      const pnp_network_device_t& device)
{
    const auto& store = *driverStore;
    // The "Properties" subkey gets its own security descriptor before any property is written
    // under it.
    const Registry::key_t key = Registry::CreateSubKey(context->SystemKey, device->PnpDeviceSubKey + L"\\Properties");
    Registry::SetSecurity(key, kPropertiesSddl);
    // A single timestamp is taken so that the three install-time file times below hold the same
    // value.
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // Each property is addressed by a GUID and a numeric id from the constants above, and each
    // value is written exactly as given here.
    DeviceSetup::SetUInt32Property(key, {kDriverKeys, 14}, 0x00FF0000);
    WriteString(key, {kDriverKeys, 9}, store.PackageInfo->ProviderName);
    WriteString(key, {kDriverKeys, 8}, context->HardwareIds->front());
    WriteString(key, {kDriverKeys, 6}, store.DescriptionInfo->Configuration);
    WriteString(key, {kDriverKeys, 5}, store.PackageInfo->InfFileName);
    WriteString(key, {kDriverKeys, 4}, context->AdapterName);
    WriteString(key, {kDriverKeys, 3}, store.PackageInfo->DriverVersion);
    // This one carries the driver package's own file time, not the current time.
    DeviceSetup::SetFileTimeProperty(key, {kDriverKeys, 2}, store.PackageInfo->DriverFileTime);
    WriteFileTime(key, {kInstallKeys, 100}, now);
    WriteFileTime(key, {kInstallKeys, 101}, now);
    WriteFileTime(key, {kInstallKeys, 102}, now);
    WriteString(key, {kInstallKeys, 16}, L"ACPI\\VMBus\\0");
    WriteString(key, {kInstallKeys, 3}, FormatDriverNodeName(context, store));
    DeviceSetup::GetDevicePropertyKeyPath(key, {kDeviceKeys, 13});
    WriteString(key, {kDeviceKeys, 7}, FormatConfigurationId(context, store));
    DeviceSetup::SetUInt32Property(key, {kDeviceKeys, 3}, 0);
    DeviceSetup::SetInt32Property(key, {kDeviceKeys, 1}, 0);
    DeviceSetup::SetUInt32Property(key, {kUnnamedA, 6}, 0);
    DeviceSetup::SetUInt32Property(key, {kUnnamedB, 10}, 3);
}

void CreatePnpNetworkDevice(const context_t& context, const driver_store_info_t& driverStore,
                            const pnp_network_device_t& device)
{
    // The container is written first; the parameters and properties keys are its subkeys.
    log::Info("[Task] Creating PnP network device (\"%1\" vmbusid)", log::Braced(context->VmBusId));
    CreatePnpNetworkDeviceContainer(context, driverStore, device);
    CreatePnpNetworkDeviceParameters(context, driverStore, device);
    CreatePnpNetworkDeviceProperties(context, driverStore, device);
}

}  // namespace HyperV
}  // namespace Windows
