/*
 * Finds or creates the adapter's configuration object in the image's network setup subsystem.
 * SearchNetworkConfiguration walks every configuration object and matches each one's hardware and
 * device instance ids against the context. CreateNetworkConfiguration builds a property list from
 * the context, the driver-store data and a set of boot-critical driver objects, then passes it as
 * raw records to CreateObject. It checks that the object came back under the id it asked for. The
 * object type 2 and the kInterface and kInf keys here are the same values
 * CommitDeviceClassInstance uses when it reads this object back.
 */
#include "converter/hyperv/network_configuration.h"

#include "converter/common/log_lines.h"
#include "converter/netsetup/netsetup_trace.h"
#include "framework/exc/exc_base.h"
#include "framework/strings/text_tools.h"

#include <cstring>

namespace Windows {
namespace HyperV {
namespace {

constexpr std::uint32_t kConfigurationType = 2;
constexpr std::uint32_t kDriverType = 4;
constexpr std::uint32_t kEqualsFilter = 0x20002;

constexpr std::uint32_t kTypeUInt32 = NetSetup::NETSETUPPROP_TYPE_UINT32;
constexpr std::uint32_t kTypeGuid = NetSetup::NETSETUPPROP_TYPE_GUID;
constexpr std::uint32_t kTypeBoolean = NetSetup::NETSETUPPROP_TYPE_BOOLEAN;
constexpr std::uint32_t kTypeString = NetSetup::NETSETUPPROP_TYPE_STRING;
// Tag for an array of object ids, used for the boot-critical driver list property.
constexpr std::uint32_t kTypeObjectIds = NetSetup::NETSETUPPROP_TYPE_ARRAY | NetSetup::NETSETUPPROP_TYPE_OBJECT_ID;

constexpr GUID kBind = {0xA111F1F1, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kInterface = {0xA111F1F4, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kInf = {0xA111F200, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kDriver = {0xA111F1F0, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kObject = {0xA111F1EF, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};

using property_t = std::shared_ptr<NetSetup::CNetSetupProperty>;

// FindNetworkConfigurationObject reads index 0 as the hardware id and index 1 as the device
// instance id. BuildNetworkConfigurationProperties writes those same two keys with those values.
const std::vector<_NETSETUP_PROPERTY_REQUEST>& SearchRequests()
{
    static const std::vector<_NETSETUP_PROPERTY_REQUEST> requests = {{kInterface, 52, 0, 0}, {kInterface, 50, 0, 0}};
    return requests;
}

// Driver ids looked up one by one in BuildBootCriticalDrivers; the resulting object ids keep this
// order.
const std::vector<std::wstring>& BootCriticalDriverIds()
{
    static const std::vector<std::wstring> ids = {L"ms_netbios",   L"ms_tcpip",    L"ms_tcpip6", L"ms_netbt",
                                                  L"ms_netbt_smb", L"ms_server",   L"ms_pacer",  L"ms_ndiscap",
                                                  L"ms_wfplwf",    L"ms_msclient", L"ms_lltdio", L"ms_rspndr",
                                                  L"ms_pppoe",     L"ms_ndisuio",  L"vms_pp",    L"ms_implat",
                                                  L"ms_lldp",      L"ms_rdma_ndk"};
    return ids;
}

// Wraps a raw record around the caller's buffer, with the size given in bytes. The const_cast is
// there because the record's value field is a non-const pointer.
property_t Value(const GUID& category, std::uint32_t pid, std::uint32_t type, const void* value, std::size_t size)
{
    const _NETSETUP_PROPERTY record{
        category, pid, 0, 0, type, static_cast<std::uint32_t>(size), const_cast<void*>(value)};
    return NetSetup::CNetSetupProperty::Create(record);
}

property_t String(const GUID& category, std::uint32_t pid, const std::wstring& text)
{
    // The size includes the terminating null: "ab" gives (2 + 1) * 2 = 6 bytes with Windows'
    // two-byte wchar_t.
    return Value(category, pid, kTypeString, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

property_t UInt32(const GUID& category, std::uint32_t pid, std::uint32_t value)
{
    return Value(category, pid, kTypeUInt32, &value, sizeof(value));
}

property_t Boolean(const GUID& category, std::uint32_t pid, bool value)
{
    // Stored as a single byte, 1 or 0, rather than as a bool, whose size is
    // implementation-defined.
    const std::uint8_t byte = value ? 1 : 0;
    return Value(category, pid, kTypeBoolean, &byte, sizeof(byte));
}

property_t List(const GUID& category, std::uint32_t pid, const std::vector<std::wstring>& items)
{
    return NetSetup::CNetSetupProperty::CreateStringList(_NETSETUPPROPKEY{category, pid}, items);
}

bool SameGuid(const GUID& left, const GUID& right)
{
    // Compares all 16 bytes of the two GUIDs directly.
    return std::memcmp(&left, &right, sizeof(GUID)) == 0;
}

}  // namespace

void CHvNicNetworkConfiguration::Dump() const
{
    log::Dump("IsPresent", log::Bool(IsPresent));
    log::Dump("NetCfgInstanceId", log::Braced(NetCfgInstanceId));
}

bool FindNetworkConfigurationObject(const context_t& context, const netsetup_t& netSetup, GUID& netCfgInstanceId)
{
    const auto& requests = SearchRequests();
    // Cleared first, so a false return leaves a zero GUID.
    netCfgInstanceId = GUID{};
    NetSetup::CNetSetupDll& dll = *netSetup->Dll;
    // No filter is passed, so every configuration object is fetched and tested below.
    const auto objects = dll.GetObjects(kConfigurationType, 0, nullptr);
    for (std::uint64_t i = 0; i < objects->GetCount(); ++i) {
        const _NETSETUP_OBJECT_ID id = *objects->GetAt(i);
        const auto properties =
            dll.GetObjectProperties(id.type, id.instance, static_cast<std::uint32_t>(requests.size()), requests.data());
        // Raw property tracing happens only at log level 2.
        if (CLibraryLog::Instance().Level() == 2) {
            NetSetup::TraceProperty(*properties->GetAt(0));
            NetSetup::TraceProperty(*properties->GetAt(1));
        }
        const std::wstring hardwareId = NetSetup::CNetSetupProperty::GetString(*properties->GetAt(0));
        const std::wstring instance = NetSetup::CNetSetupProperty::GetString(*properties->GetAt(1));
        // Objects with both ids empty are skipped without comparing.
        if (hardwareId.empty() && instance.empty())
            continue;
        // lstrcmpiW compares case-insensitively, and both ids must match; one matching id is not
        // enough.
        if (::lstrcmpiW(hardwareId.c_str(), context->DeviceId.c_str()) != 0 ||
            ::lstrcmpiW(instance.c_str(), context->DeviceInstanceId.c_str()) != 0)
            continue;
        log::Detail("[Task] Found network configuration (\"%1\" deviceid, \"%2\" instanceid):",
                    log::Utf8(context->DeviceId), log::Utf8(context->DeviceInstanceId));
        // The first match wins, and its instance GUID becomes the configuration id.
        netCfgInstanceId = id.instance;
        return true;
    }
    return false;
}

network_configuration_t SearchNetworkConfiguration(const context_t& context, const netsetup_t& netSetup)
{
    log::Info("[Task] Searching for network configuration (\"%1\" deviceid, \"%2\" instanceid)",
              log::Utf8(context->DeviceId), log::Utf8(context->DeviceInstanceId));
    auto configuration = std::make_shared<CHvNicNetworkConfiguration>();
    // IsPresent and NetCfgInstanceId are filled by the same call; when nothing matches, the id
    // stays zero.
    configuration->IsPresent = FindNetworkConfigurationObject(context, netSetup, configuration->NetCfgInstanceId);
    log::Detail(configuration->IsPresent
                    ? "[Task] Found network configuration (\"%1\" deviceid, \"%2\" instanceid):"
                    : "[Task] Network configuration not found (\"%1\" deviceid, \"%2\" instanceid):",
                log::Utf8(context->DeviceId), log::Utf8(context->DeviceInstanceId));
    configuration->Dump();
    return configuration;
}

std::shared_ptr<Common::CArray<_NETSETUP_OBJECT_ID>> BuildBootCriticalDrivers(const netsetup_t& netSetup)
{
    const auto& ids = BootCriticalDriverIds();
    if (log::Dumping())
        log::Detail("[Task] Building boot critical drivers");
    auto drivers = std::make_shared<Common::CArray<_NETSETUP_OBJECT_ID>>();
    for (const std::wstring& id : ids) {
        const property_t identifier = String(kDriver, 2, id);
        // Asks for driver objects whose kDriver property 2 equals the id. Every object returned is
        // appended, and an id with no object adds nothing.
        const _NETSETUP_OBJECT_FILTER filter{kEqualsFilter, 0, identifier->Record()};
        const auto objects = netSetup->Dll->GetObjects(kDriverType, 1, &filter);
        for (std::uint64_t i = 0; i < objects->GetCount(); ++i)
            drivers->push_back(*objects->GetAt(i));
    }
    return drivers;
}

property_list_t BuildNetworkConfigurationProperties(const context_t& context, const netsetup_t& netSetup,
                                                    const std::shared_ptr<CHvNicDriverStoreInfo>& driverStore,
                                                    const network_configuration_t& configuration)
{
    log::Info("[Task] Building properties for Windows NET Setup API subsystem network configuration");
    const CHvNicDriverInfo& driver = *driverStore->DriverInfo;
    // Single-element lists: the whole UpperRange and LowerRange strings each become one item.
    const std::vector<std::wstring> upper{driver.UpperRange};
    const std::vector<std::wstring> lower{driver.LowerRange};
    const std::vector<std::wstring> none;
    const auto drivers = BuildBootCriticalDrivers(netSetup);
    // front() needs at least one hardware id. The first one is written under both kInterface 60
    // and 52.
    const std::wstring& hardwareId = context->HardwareIds->front();
    // The list order is the order of the records handed to CreateObject. kObject 2 carries
    // configuration->NetCfgInstanceId, the id CreateNetworkConfiguration later expects back.
    auto list = std::make_shared<std::vector<property_t>>();
    *list = {
        String(kInterface, 50, context->DeviceInstanceId),
        List(kBind, 2, upper),
        List(kBind, 8, none),
        List(kBind, 4, lower),
        List(kBind, 10, none),
        List(kBind, 6, none),
        List(kBind, 12, none),
        Boolean(kBind, 14, false),
        UInt32(kInterface, 10, driver.InterfaceType),
        UInt32(kInterface, 12, driver.MediaType),
        UInt32(kInterface, 14, driver.PhysicalMediaType),
        Boolean(kInterface, 30, true),
        Boolean(kInterface, 32, false),
        UInt32(kInf, 6, driver.Characteristics),
        UInt32(kInf, 20, driver.BusType),
        Boolean(kDriver, 20, false),
        Value(kObject, 2, kTypeGuid, &configuration->NetCfgInstanceId, sizeof(GUID)),
        UInt32(kObject, 20, 5),
        String(kInterface, 60, hardwareId),
        String(kInterface, 52, hardwareId),
        Boolean(kInterface, 64, true),
        Boolean(kInterface, 144, true),
        UInt32(kInterface, 56, 0),
        Boolean(kInterface, 220, false),
        String(kInterface, 40, context->NetworkName),
        String(kInterface, 16, context->NetworkName),
        String(kInterface, 18, context->AdapterName),
        String(kDriver, 10, driverStore->DeviceInfo->NtServiceName),
        Value(kBind, 40, kTypeObjectIds, drivers->data(), drivers->size() * sizeof(_NETSETUP_OBJECT_ID)),
    };
    return list;
}

void CreateNetworkConfiguration(const context_t& context, const netsetup_t& netSetup,
                                const std::shared_ptr<CHvNicDriverStoreInfo>& driverStore,
                                const network_configuration_t& configuration)
{
    log::Info("[Task] Creating network configuration (\"%1\" configid, \"%2\" instanceid)",
              log::Braced(configuration->NetCfgInstanceId), log::Utf8(context->DeviceInstanceId));
    const property_list_t properties =
        BuildNetworkConfigurationProperties(context, netSetup, driverStore, configuration);
    // properties stays in scope through CreateObject, which keeps the property objects behind each
    // copied Record alive during the call.
    std::vector<_NETSETUP_PROPERTY> records;
    for (const auto& property : *properties) {
        if (log::Dumping())
            NetSetup::LogProperty(property->Record());
        records.push_back(property->Record());
    }
    const GUID created = netSetup->Dll->CreateObject(kConfigurationType, records);
    // A created object whose id differs from the requested one throws, so
    // configuration->NetCfgInstanceId must hold the intended id before this call.
    if (!SameGuid(created, configuration->NetCfgInstanceId))
        throw exc::runtime_exc_t("An invalid %1 network configuration was created.", log::Braced(created));
}

}  // namespace HyperV
}  // namespace Windows
