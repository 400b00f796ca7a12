/*
 * Locates or builds the adapter's numbered key under Control\Class\{class} in the offline SYSTEM
 * hive, and fills it in two stages. SearchDeviceClassInstance scans the class's numbered subkeys
 * for one whose ids match the context, or else picks the first free number, and wraps the result
 * in a CHvNicDeviceClassInstance. CreateDeviceClassInstance then copies the staged Driver key from
 * the DRIVERS hive to that path and adds package values. CommitDeviceClassInstance reads the
 * network configuration object's properties back, so it can only run once that object exists. It
 * then writes the ids that a later search matches on.
 */
#include "converter/hyperv/device_class_instance.h"

#include "converter/common/log_lines.h"
#include "converter/common/text_helpers.h"
#include "converter/common/time_text.h"
#include "converter/registry/key_tree.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/win/reg_key.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <sstream>

namespace Windows {
namespace HyperV {
namespace {

constexpr std::uint32_t kConfigurationType = 2;
// Type tag that the install-time property must carry, an array of bytes. CommitDeviceClassInstance
// checks it before those bytes are copied into a SYSTEMTIME.
constexpr std::uint32_t kTypeByteArray = NetSetup::NETSETUPPROP_TYPE_ARRAY | NetSetup::NETSETUPPROP_TYPE_BYTE;
constexpr GUID kInterface = {0xA111F1F4, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kInf = {0xA111F200, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};

// The position of each request here is the GetAt index used in CommitDeviceClassInstance: 0 feeds
// IfTypePreStart, 1 NetLuidIndex, 2 the install timestamp, 3 ComponentId and MatchingDeviceId, and
// 4 DeviceInstanceID. The kInterface 10, 52 and 50 keys are the ones
// BuildNetworkConfigurationProperties writes from the driver's interface type, the hardware id and
// the device instance id.
const std::vector<_NETSETUP_PROPERTY_REQUEST>& CommitRequests()
{
    static const std::vector<_NETSETUP_PROPERTY_REQUEST> requests = {{kInterface, 10, 0, 0},
                                                                     {kInterface, 8, 0, 0},
                                                                     {kInf, 40, 0, 0},
                                                                     {kInterface, 52, 0, 0},
                                                                     {kInterface, 50, 0, 0}};
    return requests;
}

// Joins the context's control set subkey with Control\Class and the given tail. The tail is either
// a bare class or, as SearchDeviceClassInstance passes it, class\NNNN.
std::wstring ClassKeyPath(const context_t& context, const std::wstring& deviceClass)
{
    return strings::FormatPositionalW(L"%1\\Control\\Class\\%2", {context->CurrentControlSetSubKey, deviceClass});
}

// The leading decimal digits, as a narrow stream reads them.
std::uint32_t InstanceNumber(const std::wstring& name)
{
    // Converted to UTF-8 first because the stream is narrow. Parsing stops at the first non-digit,
    // so "0012" gives 12 and "001A" gives 1. A name with no leading digit, or a value above 65535
    // that overflows the unsigned short, sets failbit and yields 0.
    std::istringstream stream(log::Utf8(name));
    unsigned short number = 0;
    stream >> number;
    return stream.fail() ? 0 : number;
}

bool Matches(const context_t& context, const Registry::key_t& key, GUID& netCfgInstanceId)
{
    // All four reads must succeed, and evaluation stops at the first that fails. So TryReadGuid is
    // reached, and netCfgInstanceId filled, only when the three string checks against the
    // context's ids pass.
    return Registry::TryReadString(key, L"ComponentId", context->DeviceId) &&
           Registry::TryReadString(key, L"DeviceInstanceID", context->DeviceInstanceId) &&
           Registry::TryReadString(key, L"MatchingDeviceId", context->DeviceId) &&
           Registry::TryReadGuid(key, L"NetCfgInstanceId", netCfgInstanceId);
}

}  // namespace

void WriteTracedString(const Registry::key_t& key, const std::wstring& name, const std::wstring& text)
{
    log::Detail("[Registry] !%1() \"%2\"=%3:\"%4\"", "WriteInt32", log::Utf8(name), "REG_SZ", log::Utf8(text));
    key->SetString(name, text);
}

void CHvNicDeviceClassInstance::Dump() const
{
    log::Dump("IsPresent", log::Bool(IsPresent));
    log::Dump("InstanceId", log::Quoted(InstanceId));
    log::Dump("NetCfgInstanceId", log::Braced(NetCfgInstanceId));
    log::Dump("DeviceClassInstanceSubKey", log::Quoted(DeviceClassInstanceSubKey));
}

bool FindDeviceClassInstanceNumber(const context_t& context, const std::wstring& deviceClass, std::uint32_t& number,
                                   GUID& netCfgInstanceId)
{
    // Reset first, so a false return leaves the next free number and a zero GUID instead of the
    // caller's leftovers.
    number = 0;
    netCfgInstanceId = GUID{};
    const Registry::key_t classKey =
        Registry::OpenSubKey(context->SystemKey, ClassKeyPath(context, deviceClass), KEY_READ);
    std::vector<std::wstring> names;
    classKey->EnumSubKeys(names);
    // Sorting makes names of equal width ascend numerically, which the gap search below relies on.
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names) {
        // Subkeys whose names are not all hex digits neither match nor advance the number.
        if (!strings::IsHexDigits(name))
            continue;
        const std::uint32_t current = InstanceNumber(name);
        const Registry::key_t instance = Registry::OpenSubKey(classKey, name, KEY_READ);
        GUID found{};
        // The first matching subkey in sorted order wins, and its number becomes the instance,
        // even if later keys would also match.
        if (Matches(context, instance, found)) {
            number = current;
            netCfgInstanceId = found;
            return true;
        }
        // Advances past each taken number while the names run from 0 without gaps. For 0000, 0001
        // and 0003 the number goes from 0 to 1 to 2; 0003 differs from 2 and leaves it, so a miss
        // returns 2.
        if (current == number)
            number = current + 1;
    }
    return false;
}

device_class_instance_t MakeDeviceClassInstance(bool found, const std::wstring& instanceId,
                                                const GUID& netCfgInstanceId, const std::wstring& subKey)
{
    // The found or not-found heading is logged before Dump, so the dumped fields appear under it.
    log::Detail(found ? "[Task] Found device class instance (\"%1\" instanceid):"
                      : "[Task] Device class instance not found (\"%1\" instanceid):",
                log::Utf8(instanceId));
    auto instance = std::make_shared<CHvNicDeviceClassInstance>();
    instance->IsPresent = found;
    instance->InstanceId = instanceId;
    instance->NetCfgInstanceId = netCfgInstanceId;
    instance->DeviceClassInstanceSubKey = subKey;
    instance->Dump();
    return instance;
}

device_class_instance_t SearchDeviceClassInstance(const context_t& context,
                                                  const std::shared_ptr<CHvNicDriverStoreInfo>& driverStore)
{
    // Class GUID text from the package; the same text starts both the instance id and the key
    // path.
    const std::wstring deviceClass = strings::UuidToWString(driverStore->PackageInfo->DeviceClass);
    log::Info("[Task] Searching for device class instance (\"%1\" deviceclass)", log::Utf8(deviceClass));
    std::uint32_t number = 0;
    GUID netCfgInstanceId{};
    const bool found = FindDeviceClassInstanceNumber(context, deviceClass, number, netCfgInstanceId);
    wchar_t digits[16];
    // Pads to at least four digits: 2 becomes "0002", while 12345 keeps all five. The 16-character
    // buffer holds any int.
    std::swprintf(digits, 16, L"%04d", static_cast<int>(number));
    const std::wstring instanceId = deviceClass + L"\\" + digits;
    // The subkey is the class path with the instance id as its tail; number 2, for example, gives
    // ...\Control\Class\<class>\0002.
    return MakeDeviceClassInstance(found, instanceId, netCfgInstanceId, ClassKeyPath(context, instanceId));
}

std::wstring FormatDriverDate(const FILETIME& time)
{
    SYSTEMTIME system{};
    // A failed conversion is raised as win_sys_exc_t carrying GetLastError's code, instead of
    // returning text.
    if (!::FileTimeToSystemTime(&time, &system))
        throw exc::win_sys_exc_t("Failed to convert FILETIME to SYSTEMTIME.", ::GetLastError());
    wchar_t text[32];
    // Month-day-year without padding: month 3 and day 7 give "3-7-" followed by the year.
    std::swprintf(text, 32, L"%d-%d-%d", system.wMonth, system.wDay, system.wYear);
    return text;
}

void CreateDeviceClassInstance(const context_t& context, const std::shared_ptr<CHvNicDriverStoreInfo>& driverStore,
                               const device_class_instance_t& instance)
{
    const auto& package = *driverStore->PackageInfo;
    const auto& description = *driverStore->DescriptionInfo;
    log::Info("[Task] Creating device class instance (\"%1\" instanceid, \"%2\" deviceclass)",
              log::Utf8(instance->InstanceId), log::Braced(package.DeviceClass));
    // The source is the staged configuration's Driver key in the DRIVERS hive, located through the
    // DriverSubKey that SearchDriverStoreInfo built.
    const Registry::key_t driver = Registry::OpenSubKey(context->DriversKey, driverStore->DriverSubKey, KEY_READ);
    const Registry::key_t key = Registry::CreateSubKey(context->SystemKey, instance->DeviceClassInstanceSubKey);
    // The tree is copied before the explicit writes below, so those writes replace any same-named
    // values the copy brought across.
    Registry::CopyKeyTree(driver, key);
    WriteTracedString(key, L"InfPath", package.InfFileName);
    WriteTracedString(key, L"InfSection", description.Configuration);
    // GetStringResource throws when the descriptor's id has no entry in the package's string
    // resources, which stops creation after the copy.
    WriteTracedString(key, L"ProviderName", driverStore->GetStringResource(description.Manufacturer));
    WriteTracedString(key, L"DriverDesc", driverStore->GetStringResource(description.Description));
    WriteTracedString(key, L"DriverDate", FormatDriverDate(package.DriverFileTime));
    if (log::Dumping())
        log::Detail("[Registry] !%1() \"%2\"=%3:{%4}", "WriteBinary", "DriverDateData", "REG_BINARY",
                    log::Utf8(util::FileTimeToString(package.DriverFileTime)));
    // The raw 8-byte FILETIME, stored beside its text form in DriverDate.
    key->SetBinary(L"DriverDateData", &package.DriverFileTime, sizeof(FILETIME));
    WriteTracedString(key, L"DriverVersion", package.DriverVersion);
}

void CommitDeviceClassInstance(const context_t& context, const netsetup_t& netSetup,
                               const device_class_instance_t& instance, const network_configuration_t& configuration)
{
    const auto& requests = CommitRequests();
    log::Info("[Task] Committing device class instance (\"%1\" instanceid, \"%2\" configid)",
              log::Utf8(instance->InstanceId), log::Braced(configuration->NetCfgInstanceId));
    // Reads the five CommitRequests properties of the configuration object named by the network
    // configuration's id, so that object must already exist.
    const auto properties =
        netSetup->Dll->GetObjectProperties(kConfigurationType, configuration->NetCfgInstanceId,
                                           static_cast<std::uint32_t>(requests.size()), requests.data());
    using NetSetup::CNetSetupProperty;
    const DWORD ifType = CNetSetupProperty::GetUInt32(*properties->GetAt(0));
    const DWORD luidIndex = CNetSetupProperty::GetUInt32(*properties->GetAt(1));
    // GetSystemTime gives the current UTC time, which becomes InstallTimeStamp. The network
    // interface timestamp instead comes from the object's stored stamp.
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    const _NETSETUP_PROPERTY& stamp = *properties->GetAt(2);
    // The buffer, type and size checks all run before the memcpy, which copies exactly
    // sizeof(SYSTEMTIME) bytes from the property's value.
    CNetSetupProperty::CheckBuffer(stamp);
    if (stamp.type != kTypeByteArray)
        throw exc::runtime_exc_t("Invalid netsetup property %1 type %2.", log::Utf8(NetSetup::FormatPropertyKey(stamp)),
                                 log::Hex(stamp.type));
    CNetSetupProperty::CheckSize(stamp, sizeof(SYSTEMTIME));
    SYSTEMTIME installed{};
    std::memcpy(&installed, stamp.value, sizeof(installed));
    FILETIME installedTime{};
    // Converted to a FILETIME so it can be stored as a REG_QWORD. A stored time that cannot be
    // converted throws with the Win32 code.
    if (!::SystemTimeToFileTime(&installed, &installedTime))
        throw exc::win_sys_exc_t("Failed to convert SYSTEMTIME to FILETIME.", ::GetLastError());
    const std::wstring hardwareId = CNetSetupProperty::GetString(*properties->GetAt(3));
    const std::wstring deviceInstance = CNetSetupProperty::GetString(*properties->GetAt(4));
    // Opened with full access because values are written. The key is expected to exist already
    // from CreateDeviceClassInstance.
    const Registry::key_t key =
        Registry::OpenSubKey(context->SystemKey, instance->DeviceClassInstanceSubKey, KEY_ALL_ACCESS);
    Registry::WriteInt32(key, L"IfTypePreStart", ifType);
    // These are the three string values that Matches compares with the context's ids on a later
    // search.
    WriteTracedString(key, L"ComponentId", hardwareId);
    WriteTracedString(key, L"MatchingDeviceId", hardwareId);
    WriteTracedString(key, L"DeviceInstanceID", deviceInstance);
    Registry::WriteInt32(key, L"NetLuidIndex", luidIndex);
    Registry::WriteTime(key, L"InstallTimeStamp", REG_BINARY, now);
    Registry::WriteTime(key, L"NetworkInterfaceInstallTimestamp", REG_QWORD, installedTime);
}

}  // namespace HyperV
}  // namespace Windows
