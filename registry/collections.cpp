#include "registry/collections.h"

#include "framework/exc/exc_base.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/case_table.h"
#include "framework/strings/text_tools.h"
#include "framework/strings/uuid_text.h"
#include "registry/constants.h"
#include "registry/registry_filter.h"
#include "registry/registry_sub_keys.h"

#include <boost/make_shared.hpp>

#include <exception>
#include <vector>

namespace registry {
namespace {

const wchar_t kTcpipAdaptersPath[] = L"Services\\Tcpip\\Parameters\\Adapters";
const wchar_t kTcpipInterfacesPath[] = L"Services\\Tcpip\\Parameters\\Interfaces";
const wchar_t kNetbtInterfacesPath[] = L"Services\\NetBT\\Parameters\\Interfaces\\";

std::wstring GuidText(const GUID& id)
{
    return strings::UuidToWString(id);
}

boost::shared_ptr<CRegistryKey> PathOf(const std::wstring& text)
{
    return boost::make_shared<CRegistryKey>(text);
}

// A base key that does not open throws "ArgumentNull: registry".
std::vector<std::wstring> SelectSubKeys(IRegistryKey& root, const std::wstring& base,
                                        const boost::shared_ptr<IRegistryFilter>& filter)
{
    const auto key = root.TryOpenSubKey(base);
    return CRegistrySubKeys(key).Select(filter);
}

// The filter also passes names that merely contain a braced GUID, such as a
// leftover "{...}.old" key; one of those must not cost the whole listing.
bool TryParseSubKeyGuid(const std::wstring& base, const std::wstring& name, GUID& id)
{
    try {
        strings::UuidFromString(name, id);
        return true;
    } catch (const std::exception&) {
        logging::DefaultSection().Detail(
            strings::Format("Skipping registry key \"%1\\%2\": its name is not a GUID.", base, name));
        return false;
    }
}

// Loads one record from base\<name><suffix> for every subkey of the base that
// is named by a braced GUID; subkeys whose record key does not open drop out.
template <typename Record, typename Make>
guid_map_t<Record> LoadGuidNamedRecords(const boost::shared_ptr<IRegistryKey>& root, const std::wstring& base,
                                        const std::wstring& suffix, Make&& make)
{
    guid_map_t<Record> records;
    for (const std::wstring& name : SelectSubKeys(*root, base, MakeGuidFilter())) {
        GUID id;
        if (!TryParseSubKeyGuid(base, name, id))
            continue;
        const boost::shared_ptr<Record> record = make();
        if (!record->Load(root, PathOf(base + L"\\" + name + suffix)))
            continue;
        records[id] = record;
    }
    return records;
}

// A key that does not open loads nothing, so a missing key gives no record.
template <typename Record, typename Make>
boost::shared_ptr<Record> LoadRecordAt(const boost::shared_ptr<IRegistryKey>& root, const std::wstring& path,
                                       Make&& make)
{
    const boost::shared_ptr<Record> record = make();
    if (!record->Load(root, PathOf(path)))
        return boost::shared_ptr<Record>();
    return record;
}

}  // namespace

boost::shared_ptr<CRegistryClass> CRegistryClasses::FindByNetCfgInstanceId(const GUID& connection)
{
    const std::wstring base = L"Control\\Class\\" + GuidText(kNetworkAdapterClassGuid);
    const std::wstring wanted = strings::ToLower(GuidText(connection));
    for (const std::wstring& name : SelectSubKeys(*root_, base, MakeDigitsFilter())) {
        const auto record = boost::make_shared<CRegistryClass>();
        if (!record->Load(root_, PathOf(base + L"\\" + name)))
            continue;
        const std::wstring& id = record->NetCfgInstanceId.Get();
        if (!id.empty() && strings::ToLower(id) == wanted)
            return record;
    }
    return boost::shared_ptr<CRegistryClass>();
}

class_entries_t CRegistryClasses::GetAllByNetCfgInstanceId()
{
    const std::wstring base = L"Control\\Class\\" + GuidText(kNetworkAdapterClassGuid);
    class_entries_t entries;
    for (const std::wstring& name : SelectSubKeys(*root_, base, MakeDigitsFilter())) {
        const auto record = boost::make_shared<CRegistryClass>();
        if (!record->Load(root_, PathOf(base + L"\\" + name)))
            continue;
        const std::wstring& id = record->NetCfgInstanceId.Get();
        // The first entry in enumeration order wins, as in the search by id.
        if (!id.empty())
            entries.emplace(strings::ToLower(id), record);
    }
    return entries;
}

boost::shared_ptr<CRegistryClass> FindClassEntry(const class_entries_t& entries, const GUID& connection)
{
    const auto found = entries.find(strings::ToLower(strings::UuidToWString(connection)));
    return found == entries.end() ? boost::shared_ptr<CRegistryClass>() : found->second;
}

std::wstring CRegistryDeviceClasses::InterfaceName(const std::wstring& pnpInstanceId)
{
    const std::wstring name = L"#\\?\\" + pnpInstanceId + L"\\" + GuidText(kNetworkInterfaceClassGuid);
    return strings::ReplaceAll(name, L"\\", L"#");
}

boost::shared_ptr<CRegistryDeviceClass> CRegistryDeviceClasses::Find(const std::wstring& pnpInstanceId,
                                                                     const GUID& connection)
{
    if (pnpInstanceId.empty())
        throw exc::runtime_exc_t("ArgumentNull: pnpInstanceId");
    const std::wstring interfacePath =
        L"Control\\DeviceClasses\\" + GuidText(kNetworkInterfaceClassGuid) + L"\\" + InterfaceName(pnpInstanceId);
    const std::wstring controlPath = interfacePath + L"\\#" + GuidText(connection) + L"\\Control";

    const auto interfaceKey = root_->TryOpenSubKey(interfacePath);
    if (!interfaceKey)
        return boost::shared_ptr<CRegistryDeviceClass>();
    bool found = false;
    const std::wstring deviceInstance = interfaceKey->GetString(L"DeviceInstance", &found);
    if (deviceInstance.empty())
        return boost::shared_ptr<CRegistryDeviceClass>();

    bool linkedFound = false;
    unsigned int linked = 0;
    if (const auto controlKey = root_->TryOpenSubKey(controlPath))
        linked = controlKey->GetDword(L"Linked", &linkedFound);

    const auto record = boost::make_shared<CRegistryDeviceClass>();
    if (linkedFound && strings::ToLower(pnpInstanceId) == strings::ToLower(deviceInstance)) {
        record->DeviceInstance.Set(deviceInstance);
        record->Linked.Set(linked);
    }
    return record;
}

boost::shared_ptr<CRegistryDevice> CRegistryDevices::Find(const std::wstring& pnpInstanceId)
{
    return LoadRecordAt<CRegistryDevice>(root_, L"Enum\\" + pnpInstanceId,
                                         [] { return boost::make_shared<CRegistryDevice>(); });
}

guid_map_t<CRegistryNetworkConnection> CRegistryNetworkConnections::GetAll()
{
    const std::wstring base = L"Control\\Network\\" + GuidText(kNetworkAdapterClassGuid);
    return LoadGuidNamedRecords<CRegistryNetworkConnection>(root_, base, L"\\Connection", [] {
        return boost::make_shared<CRegistryNetworkConnection>();
    });
}

boost::shared_ptr<CRegistryTcpipAdapters> CRegistryTcpipAdapters::Create(const boost::shared_ptr<IRegistryKey>& root)
{
    return boost::shared_ptr<CRegistryTcpipAdapters>(new CRegistryTcpipAdapters(root, kTcpipAdaptersPath));
}

CRegistryTcpipAdapters::CRegistryTcpipAdapters(const boost::shared_ptr<IRegistryKey>& root,
                                               const std::wstring& basePath)
    : CRegistryMachineKey(root), basePath_(basePath)
{
}

guid_map_t<CRegistryTcpipAdapter> CRegistryTcpipAdapters::GetAll()
{
    return LoadGuidNamedRecords<CRegistryTcpipAdapter>(root_, basePath_, std::wstring(),
                                                       [] { return CRegistryTcpipAdapter::Create(); });
}

boost::shared_ptr<CRegistryTcpipInterfaces> CRegistryTcpipInterfaces::Create(
    const boost::shared_ptr<IRegistryKey>& root)
{
    return boost::shared_ptr<CRegistryTcpipInterfaces>(new CRegistryTcpipInterfaces(root, kTcpipInterfacesPath));
}

CRegistryTcpipInterfaces::CRegistryTcpipInterfaces(const boost::shared_ptr<IRegistryKey>& root,
                                                   const std::wstring& basePath)
    : CRegistryMachineKey(root), basePath_(basePath)
{
}

boost::shared_ptr<CRegistryTcpipInterface> CRegistryTcpipInterfaces::Find(const GUID& connection)
{
    return LoadRecordAt<CRegistryTcpipInterface>(root_, basePath_ + L"\\" + GuidText(connection),
                                                 [] { return boost::make_shared<CRegistryTcpipInterface>(); });
}

boost::shared_ptr<CRegistryTcpipInterface> CRegistryTcpipInterfaces::FindByIpConfig(const std::wstring& ipConfig)
{
    return LoadRecordAt<CRegistryTcpipInterface>(root_, L"Services\\" + ipConfig,
                                                 [] { return boost::make_shared<CRegistryTcpipInterface>(); });
}

boost::shared_ptr<CRegistryNetbtInterface> CRegistryNetbtInterfaces::Find(const GUID& connection)
{
    return LoadRecordAt<CRegistryNetbtInterface>(root_, kNetbtInterfacesPath + (L"Tcpip_" + GuidText(connection)),
                                                 [] { return CRegistryNetbtInterface::Create(); });
}

}  // namespace registry
