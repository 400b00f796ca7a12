#include "registry/network_configuration.h"

#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/case_table.h"
#include "framework/strings/uuid_text.h"
#include "registry/collections.h"
#include "registry/prefix_filter.h"
#include "registry/registry_path.h"
#include "registry/registry_sub_keys.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

namespace registry {
namespace {

const std::int32_t kUnknown = -1;

// A hardware id "enumerator\device" as the Enum key of its enumerator and the
// prefix of its device keys. False for an id without either part, which names
// no device. Empty text throws "ArgumentNull: key".
bool SplitHardwareId(const std::wstring& hardwareId, std::wstring& enumeratorPath, std::wstring& device)
{
    const auto key = boost::make_shared<CRegistryKey>(hardwareId);
    const auto parent = CRegistryKey::Parent(key);
    if (!parent || parent->ToString().empty())
        return false;
    enumeratorPath = L"Enum\\" + parent->ToString();
    device = CRegistryKey::Last(key)->ToString();
    return !device.empty();
}

// The subkeys of `path` whose names begin with `prefix`; a missing key throws
// "ArgumentNull: registry".
std::vector<std::wstring> SelectByPrefix(IRegistryKey& root, const std::wstring& path, const std::wstring& prefix)
{
    return CRegistrySubKeys(root.TryOpenSubKey(path)).Select(MakePrefixFilter(prefix));
}

std::vector<std::wstring> HardwareIdsOf(const CRegistryClass& entry)
{
    std::vector<std::wstring> ids;
    for (const std::wstring& id : {entry.MatchingDeviceId.Get(), entry.ComponentId.Get()}) {
        if (!id.empty())
            ids.push_back(id);
    }
    return ids;
}

// Calls `create` for every connection that has a TCP/IP adapter of the same
// GUID, in the connections' order. An adapter that fails to assemble is
// logged and left out: one stale entry would otherwise hide every adapter
// from the service on every poll. Returns how many were left out so.
template <typename Connection, typename Create>
std::size_t PairByGuid(const guid_map_t<Connection>& connections,
                       const guid_map_t<CRegistryTcpipAdapter>& tcpipAdapters, Create&& create)
{
    std::size_t skipped = 0;
    for (const auto& connection : connections) {
        const auto tcpipAdapter = tcpipAdapters.find(connection.first);
        if (tcpipAdapter == tcpipAdapters.end())
            continue;
        try {
            create(connection.first, connection.second, tcpipAdapter->second);
        } catch (const std::exception& e) {
            logging::DefaultSection().Warning(strings::Format("Skipping network adapter %1: it cannot be read.",
                                                              strings::UuidToString(connection.first)),
                                              e);
            ++skipped;
        }
    }
    return skipped;
}

bool IsAscii(const std::wstring& text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
}

std::wstring FoldAscii(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// The instance names below one device key, and among them those that begin
// with an instance id, as the prefix filter selects them. Names and ids are
// ASCII in practice: those are looked up in a sorted index instead of a
// scan, so adapters of one device cost no more each as their number grows.
// Other names are compared one by one, with the filter itself.
class CInstanceNames {
public:
    explicit CInstanceNames(std::vector<std::wstring> names) : names_(std::move(names))
    {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (IsAscii(names_[i]))
                folded_.emplace_back(FoldAscii(names_[i]), i);
            else
                others_.push_back(i);
        }
        std::sort(folded_.begin(), folded_.end());
    }

    // In enumeration order.
    std::vector<std::wstring> BeginningWith(const std::wstring& prefix) const
    {
        const auto filter = MakePrefixFilter(prefix);
        std::vector<std::size_t> found;
        if (IsAscii(prefix)) {
            const std::wstring key = FoldAscii(prefix);
            for (auto it = std::lower_bound(folded_.begin(), folded_.end(), std::make_pair(key, std::size_t(0)));
                 it != folded_.end() && it->first.compare(0, key.size(), key) == 0; ++it)
                found.push_back(it->second);
            for (const std::size_t i : others_) {
                if (filter->IsMatch(names_[i]))
                    found.push_back(i);
            }
        } else {
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (filter->IsMatch(names_[i]))
                    found.push_back(i);
            }
        }
        std::sort(found.begin(), found.end());
        std::vector<std::wstring> selected;
        selected.reserve(found.size());
        for (const std::size_t i : found)
            selected.push_back(names_[i]);
        return selected;
    }

private:
    std::vector<std::wstring> names_;
    std::vector<std::pair<std::wstring, std::size_t>> folded_;
    std::vector<std::size_t> others_;
};

}  // namespace

class CRegistryNetworkConfiguration::CListingCache {
public:
    explicit CListingCache(const boost::shared_ptr<IRegistryKey>& root) : root_(root) {}

    // The class entries are read at the first lookup. A read that fails
    // fails this lookup only: the next one reads again, as a walk of its own
    // would.
    boost::shared_ptr<CRegistryClass> FindClassEntry(const GUID& id)
    {
        if (!classesRead_) {
            classes_ = CRegistryClasses(root_).GetAllByNetCfgInstanceId();
            classesRead_ = true;
        }
        return registry::FindClassEntry(classes_, id);
    }

    // Adapters of one model share their hardware ids: the search below Enum
    // runs once for each id.
    template <typename Search>
    std::int32_t InstanceIndexOf(const std::wstring& hardwareId, Search&& search)
    {
        const auto known = instanceIndexes_.find(hardwareId);
        if (known != instanceIndexes_.end())
            return known->second;
        const std::int32_t index = search(hardwareId);
        instanceIndexes_.emplace(hardwareId, index);
        return index;
    }

    // Adapters of one model are instances of one device key: its instance
    // names are read once. A key that cannot be read throws, as the prefix
    // selection throws, and is tried again by the next lookup.
    const CInstanceNames& InstanceNamesOf(const std::wstring& devicePath)
    {
        const std::wstring key = strings::ToLower(devicePath);
        auto known = instanceNames_.find(key);
        if (known == instanceNames_.end()) {
            CInstanceNames names(CRegistrySubKeys(root_->TryOpenSubKey(devicePath)).GetNames());
            known = instanceNames_.emplace(key, std::move(names)).first;
        }
        return known->second;
    }

private:
    boost::shared_ptr<IRegistryKey> root_;
    bool classesRead_ = false;
    class_entries_t classes_;
    std::map<std::wstring, std::int32_t> instanceIndexes_;
    std::map<std::wstring, CInstanceNames> instanceNames_;
};

network_adapters_t CRegistryNetworkConfiguration::GetAdapters()
{
    std::size_t skipped = 0;
    const standard_adapters_t standard = GetStandardAdapters(skipped);
    // Standard adapters that exist but could not be read are not a Nano
    // system: their class entries would come back as Nano adapters with the
    // driver's description for a connection name.
    if (standard.empty() && skipped == 0)
        return GetNanoAdapters();
    return network_adapters_t(standard.begin(), standard.end());
}

CRegistryNetworkConfiguration::standard_adapters_t CRegistryNetworkConfiguration::GetStandardAdapters(
    std::size_t& skipped)
{
    const auto connections = CRegistryNetworkConnections(root_).GetAll();
    const auto tcpipAdapters = CRegistryTcpipAdapters::Create(root_)->GetAll();
    standard_adapters_t adapters;
    CListingCache cache(root_);
    skipped =
        PairByGuid(connections, tcpipAdapters, [&](const GUID& id, const auto& connection, const auto& tcpipAdapter) {
            boost::shared_ptr<CRegistryNetworkAdapter> adapter;
            if (CreateAdapter(cache, id, connection, tcpipAdapter, adapter))
                adapters.push_back(adapter);
        });
    return adapters;
}

network_adapters_t CRegistryNetworkConfiguration::GetNanoAdapters()
{
    const auto connections = CRegistryNetworkConnectionsNano(root_).GetAll();
    const auto tcpipAdapters = CRegistryTcpipAdapters::Create(root_)->GetAll();
    network_adapters_t adapters;
    CListingCache cache(root_);
    PairByGuid(connections, tcpipAdapters, [&](const GUID& id, const auto& connection, const auto& tcpipAdapter) {
        boost::shared_ptr<IRegistryNetworkAdapter> adapter;
        if (CreateNanoAdapter(cache, id, connection, tcpipAdapter, adapter))
            adapters.push_back(adapter);
    });
    return adapters;
}

bool CRegistryNetworkConfiguration::CreateAdapter(const GUID& id,
                                                  const boost::shared_ptr<CRegistryNetworkConnection>& connection,
                                                  const boost::shared_ptr<CRegistryTcpipAdapter>& tcpipAdapter,
                                                  boost::shared_ptr<CRegistryNetworkAdapter>& adapter)
{
    CListingCache cache(root_);
    return CreateAdapter(cache, id, connection, tcpipAdapter, adapter);
}

bool CRegistryNetworkConfiguration::CreateAdapter(CListingCache& cache, const GUID& id,
                                                  const boost::shared_ptr<CRegistryNetworkConnection>& connection,
                                                  const boost::shared_ptr<CRegistryTcpipAdapter>& tcpipAdapter,
                                                  boost::shared_ptr<CRegistryNetworkAdapter>& adapter)
{
    if (connection->Name.Get().empty())
        return false;
    const std::wstring instanceId = ResolvePnpInstanceId(cache, id, *connection);
    if (instanceId.empty())
        return false;
    const std::int32_t pciSlotNumber = LookupPciSlotNumber(cache, id);
    const std::int32_t instanceIndex = LookupInstanceIndex(cache, id);

    const auto device = CRegistryDevices(root_).Find(instanceId);
    if (!device)
        return false;
    const auto deviceClass = CRegistryDeviceClasses(root_).Find(instanceId, id);
    if (!deviceClass)
        return false;
    adapter = boost::make_shared<CRegistryNetworkAdapter>(id, root_, device, deviceClass, connection, tcpipAdapter,
                                                          pciSlotNumber, instanceIndex, instanceId);
    return true;
}

bool CRegistryNetworkConfiguration::CreateNanoAdapter(
    const GUID& id, const boost::shared_ptr<CRegistryNetworkConnectionNano>& connection,
    const boost::shared_ptr<CRegistryTcpipAdapter>& tcpipAdapter, boost::shared_ptr<IRegistryNetworkAdapter>& adapter)
{
    CListingCache cache(root_);
    return CreateNanoAdapter(cache, id, connection, tcpipAdapter, adapter);
}

bool CRegistryNetworkConfiguration::CreateNanoAdapter(
    CListingCache& cache, const GUID& id, const boost::shared_ptr<CRegistryNetworkConnectionNano>& connection,
    const boost::shared_ptr<CRegistryTcpipAdapter>& tcpipAdapter, boost::shared_ptr<IRegistryNetworkAdapter>& adapter)
{
    if (connection->Name.Get().empty())
        return false;
    const std::int32_t pciSlotNumber = LookupNanoPciSlotNumber(cache, id, *connection);
    const std::int32_t instanceIndex = LookupInstanceIndex(cache, id);
    adapter = boost::make_shared<CRegistryNetworkAdapterNano>(id, root_, connection, tcpipAdapter, pciSlotNumber,
                                                              instanceIndex);
    return true;
}

std::wstring CRegistryNetworkConfiguration::ResolvePnpInstanceId(const GUID& id,
                                                                 const CRegistryNetworkConnection& connection)
{
    CListingCache cache(root_);
    return ResolvePnpInstanceId(cache, id, connection);
}

std::wstring CRegistryNetworkConfiguration::ResolvePnpInstanceId(CListingCache& cache, const GUID& id,
                                                                 const CRegistryNetworkConnection& connection)
{
    if (!connection.PnpInstanceID.Get().empty())
        return connection.PnpInstanceID.Get();
    const auto entry = cache.FindClassEntry(id);
    if (!entry)
        return std::wstring();
    if (!entry->DeviceInstanceId.Get().empty())
        return entry->DeviceInstanceId.Get();
    for (const std::wstring& hardwareId : HardwareIdsOf(*entry)) {
        const std::wstring instanceId = FindDeviceInstanceByHardwareId(hardwareId);
        if (!instanceId.empty())
            return instanceId;
    }
    return std::wstring();
}

std::wstring CRegistryNetworkConfiguration::FindDeviceInstanceByHardwareId(const std::wstring& hardwareId)
{
    std::wstring enumeratorPath;
    std::wstring device;
    if (!SplitHardwareId(hardwareId, enumeratorPath, device))
        return std::wstring();
    for (const std::wstring& name : SelectByPrefix(*root_, enumeratorPath, device)) {
        const std::wstring devicePath = enumeratorPath + L"\\" + name;
        const CRegistrySubKeys instances(root_->TryOpenSubKey(devicePath));
        if (instances.GetNames().empty())
            continue;
        // Enum\enumerator\device\instance without "Enum".
        const auto found = boost::make_shared<CRegistryKey>(devicePath + L"\\" + instances.GetNames().front());
        const auto count = static_cast<std::int32_t>(found->GetItems().size());
        return CRegistryKey::SubPath(found, count - 3, 3)->ToString();
    }
    return std::wstring();
}

std::int32_t CRegistryNetworkConfiguration::LookupPciSlotNumber(const GUID& id)
{
    CListingCache cache(root_);
    return LookupPciSlotNumber(cache, id);
}

std::int32_t CRegistryNetworkConfiguration::LookupPciSlotNumber(CListingCache& cache, const GUID& id)
{
    const auto entry = cache.FindClassEntry(id);
    if (!entry || entry->DeviceInstanceId.Get().empty())
        return kUnknown;
    return PciSlotNumberFromInstanceId(cache, entry->DeviceInstanceId.Get());
}

std::int32_t CRegistryNetworkConfiguration::LookupNanoPciSlotNumber(const GUID& id,
                                                                    const CRegistryNetworkConnectionNano& connection)
{
    CListingCache cache(root_);
    return LookupNanoPciSlotNumber(cache, id, connection);
}

std::int32_t CRegistryNetworkConfiguration::LookupNanoPciSlotNumber(CListingCache& cache, const GUID& id,
                                                                    const CRegistryNetworkConnectionNano& connection)
{
    const auto entry = cache.FindClassEntry(id);
    if (!entry || entry->MatchingDeviceId.Get().empty())
        return kUnknown;
    return PciSlotNumberFromDriver(entry->MatchingDeviceId.Get(), connection.DriverKey);
}

std::int32_t CRegistryNetworkConfiguration::LookupInstanceIndex(const GUID& id)
{
    CListingCache cache(root_);
    return LookupInstanceIndex(cache, id);
}

std::int32_t CRegistryNetworkConfiguration::LookupInstanceIndex(CListingCache& cache, const GUID& id)
{
    const auto entry = cache.FindClassEntry(id);
    if (!entry)
        return kUnknown;
    for (const std::wstring& hardwareId : HardwareIdsOf(*entry)) {
        const std::int32_t index = cache.InstanceIndexOf(hardwareId, [this](const std::wstring& searched) {
            return InstanceIndexFromHardwareId(searched);
        });
        if (index != kUnknown)
            return index;
    }
    return kUnknown;
}

std::vector<std::wstring> CRegistryNetworkConfiguration::GetHardwareIds(const GUID& id)
{
    const auto entry = CRegistryClasses(root_).FindByNetCfgInstanceId(id);
    return entry ? HardwareIdsOf(*entry) : std::vector<std::wstring>();
}

std::int32_t CRegistryNetworkConfiguration::PciSlotNumberFromInstanceId(const std::wstring& instanceId)
{
    CListingCache cache(root_);
    return PciSlotNumberFromInstanceId(cache, instanceId);
}

std::int32_t CRegistryNetworkConfiguration::PciSlotNumberFromInstanceId(CListingCache& cache,
                                                                        const std::wstring& instanceId)
{
    try {
        const auto key = boost::make_shared<CRegistryKey>(instanceId);
        const auto count = static_cast<std::int32_t>(key->GetItems().size());
        if (count < 3)
            return kUnknown;
        const std::wstring devicePath = L"Enum\\" + CRegistryKey::SubPath(key, 0, count - 1)->ToString();
        const std::wstring instance = CRegistryKey::Last(key)->ToString();
        if (instance.empty())
            return kUnknown;
        // The instance of that very name comes first among those it begins,
        // so a direct open usually settles it without a scan.
        const auto exact = root_->TryOpenSubKey(devicePath + L"\\" + instance);
        if (exact) {
            bool found = false;
            const unsigned int number = exact->GetDword(L"UINumber", &found);
            if (found)
                return static_cast<std::int32_t>(number);
        }
        for (const std::wstring& name : cache.InstanceNamesOf(devicePath).BeginningWith(instance)) {
            // Read just above, without a slot number.
            if (exact && name.size() == instance.size())
                continue;
            const auto instanceKey = root_->TryOpenSubKey(devicePath + L"\\" + name);
            if (!instanceKey)
                continue;
            bool found = false;
            const unsigned int number = instanceKey->GetDword(L"UINumber", &found);
            if (found)
                return static_cast<std::int32_t>(number);
        }
    } catch (...) {
        // Without a readable device key the slot is simply unknown.
    }
    return kUnknown;
}

std::int32_t CRegistryNetworkConfiguration::PciSlotNumberFromDriver(const std::wstring& hardwareId,
                                                                    const std::wstring& driverKey)
{
    try {
        std::wstring enumeratorPath;
        std::wstring device;
        const std::wstring wanted = strings::ToLower(driverKey);
        if (wanted.empty() || !SplitHardwareId(hardwareId, enumeratorPath, device))
            return kUnknown;
        for (const std::wstring& name : SelectByPrefix(*root_, enumeratorPath, device)) {
            const auto deviceKey = root_->TryOpenSubKey(enumeratorPath + L"\\" + name);
            if (!deviceKey)
                continue;
            for (const std::wstring& instance : deviceKey->GetSubKeyNames()) {
                const auto instanceKey = deviceKey->TryOpenSubKey(instance);
                if (!instanceKey)
                    continue;
                bool found = false;
                const std::wstring driver = instanceKey->GetString(L"Driver", &found);
                if (driver.empty() || strings::ToLower(driver) != wanted)
                    continue;
                const unsigned int number = instanceKey->GetDword(L"UINumber", &found);
                if (found)
                    return static_cast<std::int32_t>(number);
            }
        }
    } catch (...) {
        // A slot serves only to match adapters: unknown is the safe answer.
    }
    return kUnknown;
}

std::int32_t CRegistryNetworkConfiguration::InstanceIndexFromHardwareId(const std::wstring& hardwareId)
{
    try {
        std::wstring enumeratorPath;
        std::wstring device;
        if (!SplitHardwareId(hardwareId, enumeratorPath, device))
            return kUnknown;
        for (const std::wstring& name : SelectByPrefix(*root_, enumeratorPath, device)) {
            const auto deviceKey = root_->TryOpenSubKey(enumeratorPath + L"\\" + name);
            if (!deviceKey)
                return kUnknown;
            for (const std::wstring& instance : deviceKey->GetSubKeyNames()) {
                const auto parameters = deviceKey->TryOpenSubKey(instance + L"\\Device Parameters");
                if (!parameters)
                    continue;
                bool found = false;
                const unsigned int index = parameters->GetDword(L"InstanceIndex", &found);
                if (found)
                    return static_cast<std::int32_t>(index);
            }
        }
    } catch (...) {
        // The index only feeds the adapter table; unknown is the safe answer.
    }
    return kUnknown;
}

}  // namespace registry
