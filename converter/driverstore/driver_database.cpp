/*
 * Reads driver records from an offline DRIVERS hive. A device id leads through DeviceIds to an INF
 * registration name, and that name leads through DriverInfFiles to package and configuration
 * names. A package name leads to its package key, its descriptors and its Strings subkey. Every
 * reader logs a detail line, opens its key read-only under the hive key, reads values by name and
 * returns a new record; malformed data throws exc::runtime_exc_t.
 */
#include "converter/driverstore/driver_database.h"

#include "converter/common/log_lines.h"
#include "converter/netsetup/netsetup_trace.h"
#include "converter/registry/key_tree.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/win/reg_key.h"

#include <cwchar>
#include <cwctype>
#include <cstring>

namespace Windows {
namespace DriverStore {
namespace {

// The Version value must be exactly this many bytes: the class GUID sits at offset 8, the FILETIME
// at 24 and four version words at 32.
constexpr DWORD kVersionSize = 48;

using log::Detail;
using log::Hex;
using log::Quoted;
using log::Utf8;

std::wstring ReadTracedString(const key_t& key, const std::wstring& name)
{
    // The trace always names REG_SZ, whatever type the value has.
    Detail("[Registry] !%1() \"%2\"=%3", "ReadString", Utf8(name), "REG_SZ");
    return Registry::ReadString(key, name);
}

}  // namespace

driver_store_t CDriverStoreRepository::Create(const key_t& hive)
{
    // Readers use only the key; the repository class has no members.
    return {hive, std::make_shared<CDriverStoreRepository>()};
}

std::shared_ptr<CDriverStorePackagesRepository> CDriverStorePackagesRepository::Create(const std::wstring& package)
{
    auto repository = std::make_shared<CDriverStorePackagesRepository>();
    // Package "pkg" gives "DriverDatabase\DriverPackages\pkg", relative to the hive key.
    repository->KeyPath = strings::FormatPositionalW(L"DriverDatabase\\DriverPackages\\%1", package);
    return repository;
}

std::shared_ptr<CDriverStoreDescriptorsRepository> CDriverStoreDescriptorsRepository::Create(
    const std::wstring& packagePath, const std::wstring& descriptor)
{
    auto repository = std::make_shared<CDriverStoreDescriptorsRepository>();
    // The descriptor path is built under a package path, so callers pass the packages repository's
    // KeyPath rather than the bare package name.
    repository->KeyPath = strings::FormatPositionalW(L"%1\\Descriptors\\%2", packagePath, descriptor);
    return repository;
}

std::shared_ptr<CDriverStoreConfigurationsRepository> CDriverStoreConfigurationsRepository::Create(
    const std::wstring& packagePath, const std::wstring& configuration)
{
    auto repository = std::make_shared<CDriverStoreConfigurationsRepository>();
    repository->KeyPath = strings::FormatPositionalW(L"%1\\Configurations\\%2", packagePath, configuration);
    return repository;
}

std::wstring ReadRegistrationName(const driver_store_t& store, const std::wstring& deviceId)
{
    Detail("[WindowsDriverStore] Searching registration name (\"%1\" deviceid)", Utf8(deviceId));
    const key_t key = Registry::OpenSubKey(store.first, L"DriverDatabase\\DeviceIds\\" + deviceId, KEY_READ);
    Detail("[WindowsDriverStore] Reading registration name (\"%1\" deviceid)", Utf8(deviceId));
    std::vector<std::wstring> names;
    key->EnumValues(names);
    // Exactly one value is allowed: zero or several values throw, and so does a value that is not
    // binary.
    if (names.size() != 1)
        throw exc::runtime_exc_t("Invalid or corrupted registration name for %1 device.", Utf8(deviceId));
    const std::wstring& name = names.front();
    if (key->QueryValueType(name) != REG_BINARY)
        throw exc::runtime_exc_t("Invalid Windows Registry data type fo %1.", Utf8(deviceId));
    // The value's name is the registration name, and its text after the last dot, lower-cased,
    // must be "inf". So "oem3.INF" passes and is returned unchanged, while a name without a dot
    // throws.
    const auto dot = name.rfind(L'.');
    std::wstring extension = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
    for (auto& c : extension)
        c = static_cast<wchar_t>(std::towlower(c));
    if (extension != L"inf")
        throw exc::runtime_exc_t("Invalid registration name %1 for %2 device.", Utf8(name), Utf8(deviceId));
    return name;
}

std::shared_ptr<CDriverRegistrationInfo> ReadRegistrationInfo(const driver_store_t& store, const std::wstring& infName)
{
    Detail("[WindowsDriverStore] Reading registration information (\"%1\" regname)", Utf8(infName));
    const key_t key = Registry::OpenSubKey(store.first, L"DriverDatabase\\DriverInfFiles\\" + infName, KEY_READ);
    auto info = std::make_shared<CDriverRegistrationInfo>();
    // The default value holds the package names, "Active" holds a single name and "Configurations"
    // holds the configuration names.
    info->PackageNames = Registry::ReadMultiString(key, L"");
    info->ActivePackageName = ReadTracedString(key, L"Active");
    info->ConfigurationNames = Registry::ReadMultiString(key, L"Configurations");
    return info;
}

std::shared_ptr<CDriverRegistrationInfo> LoadRegistrationInfo(const driver_store_t& store, const std::wstring& deviceId,
                                                              const std::wstring& infName)
{
    // deviceId is used only in the log lines; the key is found by infName.
    Detail("[WindowsDriverStore] Loading registration info for \"%1\" device", Utf8(deviceId));
    auto info = ReadRegistrationInfo(store, infName);
    Detail("[WindowsDriverStore] Loaded registration info for \"%1\" device:", Utf8(deviceId));
    info->Dump();
    return info;
}

void CDriverRegistrationInfo::Dump() const
{
    // Nothing is logged below level 1. Both lists are dereferenced, so the record must come from
    // ReadRegistrationInfo or have them set.
    if (CLibraryLog::Instance().Level() < 1)
        return;
    NetSetup::LogStringList("PackageNames", *PackageNames);
    Detail("> %1=%2", "ActivePackageName", Quoted(ActivePackageName));
    NetSetup::LogStringList("ConfigurationNames", *ConfigurationNames);
}

std::shared_ptr<CDriverPackageInfo> ReadPackageInfo(const driver_store_t& store, const std::wstring& package)
{
    Detail("[WindowsDriverStore] Reading package information (\"%1\" package)", Utf8(package));
    const key_t key =
        Registry::OpenSubKey(store.first, CDriverStorePackagesRepository::Create(package)->KeyPath, KEY_READ);
    auto info = std::make_shared<CDriverPackageInfo>();
    info->InfFileName = ReadTracedString(key, L"");
    info->ProviderName = ReadTracedString(key, L"Provider");
    DWORD type = 0, size = 0;
    // A first query with no buffer returns only the type and size, which are checked before the
    // second query reads into the fixed 48-byte array.
    LSTATUS status = ::RegQueryValueExW(key->Get(), L"Version", nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        throw exc::win_sys_exc_t(static_cast<std::uint32_t>(status));
    if (size != kVersionSize)
        throw exc::runtime_exc_t("Invalid Windows Registry value %1 size %2.", "Version", Hex(size));
    if (type != REG_BINARY)
        throw exc::runtime_exc_t("Invalid Windows Registry value %1 type %2.", "Version", Hex(type));
    unsigned char bytes[kVersionSize] = {};
    status = ::RegQueryValueExW(key->Get(), L"Version", nullptr, &type, bytes, &size);
    if (status != ERROR_SUCCESS)
        throw exc::win_sys_exc_t(static_cast<std::uint32_t>(status));
    // Only offsets 8 through 39 are read; the first eight and last eight bytes are not used here.
    std::memcpy(&info->DeviceClass, bytes + 8, sizeof(GUID));
    std::memcpy(&info->DriverFileTime, bytes + 24, sizeof(FILETIME));
    WORD words[4];
    std::memcpy(words, bytes + 32, sizeof(words));
    info->DriverVersion = FormatDriverVersion(L"%d.%d.%d.%d", words[3], words[2], words[1], words[0]);
    return info;
}

std::shared_ptr<CDriverDescriptionInfo> ReadDescriptionInfo(const driver_store_t& store, const std::wstring& deviceId,
                                                            const std::wstring& package)
{
    Detail("[WindowsDriverStore] Reading descriptor information (\"%1\" deviceid, \"%2\" package)", Utf8(deviceId),
           Utf8(package));
    const std::wstring packagePath = CDriverStorePackagesRepository::Create(package)->KeyPath;
    const key_t key =
        Registry::OpenSubKey(store.first, CDriverStoreDescriptorsRepository::Create(packagePath, deviceId)->KeyPath,
                             KEY_READ);
    auto info = std::make_shared<CDriverDescriptionInfo>();
    info->Configuration = ReadTracedString(key, L"Configuration");
    info->Description = ReadTracedString(key, L"Description");
    info->Manufacturer = ReadTracedString(key, L"Manufacturer");
    return info;
}

void ReadStringResources(const key_t& hive, const std::wstring& package, string_resources_t& resources)
{
    Detail("[WindowsDriverStore] Reading string resources (\"%1\" package)", Utf8(package));
    const key_t key =
        Registry::TryOpenSubKey(hive, CDriverStorePackagesRepository::Create(package)->KeyPath + L"\\Strings");
    if (!key) {
        CLibraryLog::Instance().Warning(strings::FormatPositional(
            "[WindowsDriverStore] No string resources found (\"%1\" package)", Utf8(package)));
        return;
    }
    Registry::CRegistryValueEnumerator values(key);
    while (values.MoveNext()) {
        const std::wstring name = values.GetName();
        // The unnamed default value is skipped.
        if (name.empty())
            continue;
        // Each resource is keyed by a token built from its value name, and its text is read as a
        // string.
        const std::wstring token = strings::FormatPositionalW(L"%%1%", name);
        const std::wstring text = ReadTracedString(key, name);
        // emplace keeps an entry already in the map under the same token, so resources already
        // present win over this package's.
        resources.emplace(token, text);
    }
}

std::wstring FormatDriverVersion(const wchar_t* format, WORD first, WORD second, WORD third, WORD fourth)
{
    wchar_t text[64];
    // The format must take four ints; each WORD is promoted to int for swprintf.
    std::swprintf(text, 64, format, first, second, third, fourth);
    return text;
}

}  // namespace DriverStore
}  // namespace Windows
