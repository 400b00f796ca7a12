/*
 * Builds a list of network adapters by reading the registry directly below a root key. It first
 * reads three maps, each keyed by the lower-case braced GUID: connections under the network class
 * key, the Tcpip adapter entries, and the numbered class subkeys keyed by their NetCfgInstanceId.
 * RawAdapterListing then walks the connections in key order and keeps each one that appears in
 * both other maps and has a name and an instance id. For each kept adapter it adds device values,
 * interface values and an instance index, with instance indexes cached per hardware id for one
 * listing. When a key or value is missing, a helper returns empty text, an empty list, false or
 * -1.
 */
#include "bench/raw_adapter_listing.h"

#include <cwctype>
#include <map>
#include <utility>

namespace bench {
namespace {

// KEY_WOW64_64KEY makes a 32-bit build read the 64-bit registry view instead of the redirected
// one.
constexpr REGSAM kAccess = KEY_READ | KEY_WOW64_64KEY;
const wchar_t kNetworkPath[] = L"Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
const wchar_t kClassPath[] = L"Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
const wchar_t kTcpipAdaptersPath[] = L"Services\\Tcpip\\Parameters\\Adapters";
const wchar_t kInterfaceClass[] = L"{ad498944-762f-11d0-8dcb-00c04fc3358c}";

// A key handle that closes itself; nothing else, so the reference pays for
// the registry calls only.
class raw_key_t {
public:
    raw_key_t(HKEY parent, const std::wstring& path)
    {
        // A null parent, such as a key whose own open failed, gives a null handle without any
        // call, so chains of nested opens below a missing key just test false.
        if (!parent || ::RegOpenKeyExW(parent, path.c_str(), 0, kAccess, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~raw_key_t()
    {
        if (key_)
            ::RegCloseKey(key_);
    }
    raw_key_t(const raw_key_t&) = delete;
    raw_key_t& operator=(const raw_key_t&) = delete;

    HKEY Get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
};

// The value's data as UTF-16 units: a stack buffer first, one retry with the
// size the registry asked for. False when the value is missing or of
// another type.
bool QueryText(HKEY key, const wchar_t* name, DWORD wantedType, std::wstring& data)
{
    // First try uses a stack buffer of 256 units (512 bytes), which is enough for most values
    // without any allocation.
    wchar_t buffer[256];
    DWORD type = REG_NONE;
    DWORD size = sizeof buffer;
    LONG status = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    // On ERROR_MORE_DATA, size holds the needed byte count. For example, 600 bytes allocate 301
    // units, one of them spare. If the value grows between the two calls, the retry fails and the
    // function returns false.
    if (status == ERROR_MORE_DATA) {
        data.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        status = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
    } else if (status == ERROR_SUCCESS) {
        data.assign(buffer, size / sizeof(wchar_t));
    }
    if (status != ERROR_SUCCESS || type != wantedType)
        return false;
    // Trims to the bytes actually returned, in whole units. The stored data may or may not end in
    // a zero unit, so ReadString cuts at the first zero.
    data.resize(size / sizeof(wchar_t));
    return true;
}

std::wstring ReadString(HKEY key, const wchar_t* name)
{
    std::wstring data;
    if (!QueryText(key, name, REG_SZ, data))
        return std::wstring();
    // With no zero present, find gives npos and substr keeps the whole text.
    return data.substr(0, data.find(L'\0'));
}

std::vector<std::wstring> ReadMultiString(HKEY key, const wchar_t* name)
{
    std::vector<std::wstring> strings;
    std::wstring data;
    if (!QueryText(key, name, REG_MULTI_SZ, data))
        return strings;
    // The data is zero-terminated strings ended by an empty one. "a\0b\0\0" gives a and b; a final
    // string with no terminator is left out.
    for (std::size_t start = 0; start < data.size();) {
        const std::size_t end = data.find(L'\0', start);
        if (end == std::wstring::npos || end == start)
            break;
        strings.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

bool ReadDword(HKEY key, const wchar_t* name, DWORD& value)
{
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    const LONG status = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // True only for a REG_DWORD of exactly four bytes.
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value;
}

std::vector<std::wstring> SubKeyNames(HKEY key)
{
    std::vector<std::wstring> names;
    wchar_t name[256];
    // Any status other than success ends the list, normally no more items. length is reset each
    // round because the call overwrites it with the returned name's length.
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name / sizeof name[0];
        if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

// Lowers ASCII letters only, which is enough for comparing hex digits and ids regardless of case.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

// "{xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx}", as the model's GUID filter takes it.
bool IsBracedGuid(const std::wstring& name)
{
    // Requires 38 units, braces at both ends, '4' at index 15, dashes at 9, 14, 19 and 24, and hex
    // digits everywhere else.
    if (name.size() != 38 || name.front() != L'{' || name.back() != L'}' || name[15] != L'4')
        return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? name[i] != L'-' : !std::iswxdigit(name[i]))
            return false;
    }
    return true;
}

bool IsDigits(const std::wstring& name)
{
    if (name.empty())
        return false;
    for (const wchar_t c : name) {
        if (c < L'0' || c > L'9')
            return false;
    }
    return true;
}

struct class_entry_t {
    std::wstring deviceInstanceId;
    // Tried by CachedInstanceIndex in this order; empty values are never stored.
    std::vector<std::wstring> hardwareIds;  // MatchingDeviceId, ComponentId
    std::wstring driverDesc;
};

std::map<std::wstring, raw_adapter_t> ReadConnections(HKEY root)
{
    std::map<std::wstring, raw_adapter_t> connections;
    const raw_key_t network(root, kNetworkPath);
    if (!network)
        return connections;
    // A subkey counts only as a braced GUID with a Connection subkey. Two names differing only in
    // case map to one key, and emplace keeps the first.
    for (const std::wstring& name : SubKeyNames(network.Get())) {
        if (!IsBracedGuid(name))
            continue;
        const raw_key_t connection(network.Get(), name + L"\\Connection");
        if (!connection)
            continue;
        raw_adapter_t adapter;
        adapter.guid = Lower(name);
        adapter.name = ReadString(connection.Get(), L"Name");
        adapter.pnpInstanceId = ReadString(connection.Get(), L"PnpInstanceID");
        connections.emplace(adapter.guid, adapter);
    }
    return connections;
}

std::map<std::wstring, std::vector<std::wstring>> ReadTcpipAdapters(HKEY root)
{
    std::map<std::wstring, std::vector<std::wstring>> adapters;
    const raw_key_t base(root, kTcpipAdaptersPath);
    if (!base)
        return adapters;
    for (const std::wstring& name : SubKeyNames(base.Get())) {
        const raw_key_t adapter(base.Get(), name);
        // An adapter without IpConfig still gets an entry, holding an empty list.
        if (IsBracedGuid(name) && adapter)
            adapters.emplace(Lower(name), ReadMultiString(adapter.Get(), L"IpConfig"));
    }
    return adapters;
}

// By lower-case NetCfgInstanceId; the first entry of an id wins.
std::map<std::wstring, class_entry_t> ReadClassEntries(HKEY root)
{
    std::map<std::wstring, class_entry_t> entries;
    const raw_key_t base(root, kClassPath);
    if (!base)
        return entries;
    for (const std::wstring& name : SubKeyNames(base.Get())) {
        const raw_key_t key(base.Get(), name);
        // Only decimal subkey names such as "0007" are class entries.
        if (!IsDigits(name) || !key)
            continue;
        class_entry_t entry;
        entry.deviceInstanceId = ReadString(key.Get(), L"DeviceInstanceId");
        entry.driverDesc = ReadString(key.Get(), L"DriverDesc");
        for (const wchar_t* value : {L"MatchingDeviceId", L"ComponentId"}) {
            std::wstring id = ReadString(key.Get(), value);
            if (!id.empty())
                entry.hardwareIds.push_back(std::move(id));
        }
        // emplace never replaces, so for a repeated id the first subkey in enumeration order wins.
        entries.emplace(Lower(ReadString(key.Get(), L"NetCfgInstanceId")), std::move(entry));
    }
    return entries;
}

// "Device Parameters\InstanceIndex" of the first instance that has one below
// the device keys of Enum\<enumerator> that begin with the id's device part.
std::int32_t InstanceIndexOf(HKEY root, const std::wstring& hardwareId)
{
    // Splits at the last backslash: "A\B\C" opens Enum\A\B and looks for devices starting with
    // "C". A missing separator or an empty side gives -1.
    const std::size_t separator = hardwareId.rfind(L'\\');
    if (separator == std::wstring::npos || separator == 0 || separator + 1 == hardwareId.size())
        return -1;
    const raw_key_t enumerator(root, L"Enum\\" + hardwareId.substr(0, separator));
    if (!enumerator)
        return -1;
    const std::wstring device = hardwareId.substr(separator + 1);
    for (const std::wstring& name : SubKeyNames(enumerator.Get())) {
        // Device key names may go on past the id's device part, so a case-insensitive prefix match
        // is used.
        if (!StartsWithNoCase(name, device))
            continue;
        const raw_key_t deviceKey(enumerator.Get(), name);
        for (const std::wstring& instance : SubKeyNames(deviceKey.Get())) {
            const raw_key_t parameters(deviceKey.Get(), instance + L"\\Device Parameters");
            DWORD index = 0;
            // The first instance, in enumeration order, that has a four-byte InstanceIndex
            // decides.
            if (parameters && ReadDword(parameters.Get(), L"InstanceIndex", index))
                return static_cast<std::int32_t>(index);
        }
    }
    return -1;
}

// Each hardware id is looked up once per listing.
std::int32_t CachedInstanceIndex(HKEY root, const std::vector<std::wstring>& hardwareIds,
                                 std::map<std::wstring, std::int32_t>& cache)
{
    for (const std::wstring& id : hardwareIds) {
        // Misses are cached as -1 too, so an id that found nothing is not searched again. The
        // first id with a real index wins.
        auto found = cache.find(Lower(id));
        if (found == cache.end())
            found = cache.emplace(Lower(id), InstanceIndexOf(root, id)).first;
        if (found->second != -1)
            return found->second;
    }
    return -1;
}

bool ReadDevice(HKEY root, raw_adapter_t& adapter)
{
    // pnpInstanceId is used as a path below Enum.
    const raw_key_t device(root, L"Enum\\" + adapter.pnpInstanceId);
    if (!device)
        return false;
    adapter.deviceDesc = ReadString(device.Get(), L"DeviceDesc");
    adapter.deviceClass = ReadString(device.Get(), L"Class");
    adapter.classGuid = ReadString(device.Get(), L"ClassGUID");
    adapter.service = ReadString(device.Get(), L"Service");
    // Without a four-byte ConfigFlags value the field keeps the default set in raw_adapter_t.
    ReadDword(device.Get(), L"ConfigFlags", adapter.configFlags);
    DWORD slot = 0;
    // pciSlotNumber stays -1 when UINumber is missing.
    if (ReadDword(device.Get(), L"UINumber", slot))
        adapter.pciSlotNumber = static_cast<std::int32_t>(slot);
    return true;
}

// The device interface "##?#<instance id, "\" as "#">#{ad498944-...}" and its
// "#<connection>\Control" key.
bool ReadDeviceInterface(HKEY root, raw_adapter_t& adapter)
{
    // "PCI\X\3&1" becomes "PCI#X#3&1", as the interface key names it.
    std::wstring link = adapter.pnpInstanceId;
    for (wchar_t& c : link) {
        if (c == L'\\')
            c = L'#';
    }
    const raw_key_t deviceInterface(root, std::wstring(L"Control\\DeviceClasses\\") + kInterfaceClass + L"\\##?#" +
                                              link + L"#" + kInterfaceClass);
    // No interface key, or an empty DeviceInstance, drops the adapter from the listing.
    if (!deviceInterface || ReadString(deviceInterface.Get(), L"DeviceInstance").empty())
        return false;
    const raw_key_t control(deviceInterface.Get(), L"#" + adapter.guid + L"\\Control");
    DWORD linked = 0;
    // A missing Control key or value, or a zero, only makes linked false; the adapter is kept.
    adapter.linked = control && ReadDword(control.Get(), L"Linked", linked) && linked != 0;
    return true;
}

}  // namespace

std::vector<raw_adapter_t> RawAdapterListing(HKEY root)
{
    // Not const, because each adapter is completed in place before it is copied out.
    std::map<std::wstring, raw_adapter_t> connections = ReadConnections(root);
    const auto tcpipAdapters = ReadTcpipAdapters(root);
    const auto classEntries = ReadClassEntries(root);
    std::map<std::wstring, std::int32_t> instanceIndexes;
    std::vector<raw_adapter_t> adapters;
    // Iterating the std::map yields adapters in the order of the lower-case GUID texts.
    for (auto& [guid, adapter] : connections) {
        const auto tcpip = tcpipAdapters.find(guid);
        const auto entry = classEntries.find(guid);
        if (tcpip == tcpipAdapters.end() || entry == classEntries.end() || adapter.name.empty() ||
            adapter.pnpInstanceId.empty())
            continue;
        adapter.ipConfig = tcpip->second;
        adapter.instanceIndex = CachedInstanceIndex(root, entry->second.hardwareIds, instanceIndexes);
        // && skips the interface read when the device key is missing; both reads must succeed for
        // the adapter to be listed.
        if (ReadDevice(root, adapter) && ReadDeviceInterface(root, adapter))
            adapters.push_back(adapter);
    }
    return adapters;
}

}  // namespace bench
