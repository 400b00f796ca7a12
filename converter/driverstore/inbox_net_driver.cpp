/*
 * Stages a network device's driver into an offline driver store. StageInboxNetDriver looks up the
 * active package and INF name recorded for the device and opens that INF inside the image. It
 * checks that the INF is a Net class file, then reads the model entries that match the device and
 * one install configuration for each of them. The writers put descriptors, configurations and
 * referenced strings under the package key in the hive. SNetDriverStaging carries the hive,
 * package name, open INF and the two index-paired collections from step to step, and the INF is
 * closed whether staging succeeds or throws.
 */
#include "converter/driverstore/inbox_net_driver.h"

#include "converter/common/log_lines.h"
#include "converter/common/text_helpers.h"
#include "converter/driverstore/device_property.h"
#include "converter/driverstore/inf_device_property.h"
#include "converter/driverstore/read_only_file.h"
#include "converter/registry/key_tree.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/case_table.h"
#include "framework/strings/conversion.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <regex>
#include <sstream>

namespace Windows {
namespace DriverStore {
namespace {

// Compared with the ClassGuid of the INF's Version section; an INF that passes the Class name
// check but declares another GUID is refused.
constexpr GUID kNetClass = {0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

using log::Detail;
using log::Utf8;

// One backslash between the parts; a trailing separator of the first goes.
std::wstring Combine(std::wstring first, const std::wstring& second)
{
    while (!first.empty() && (first.back() == L'\\' || first.back() == L'/'))
        first.pop_back();
    if (first.empty())
        return second;
    return second.empty() ? first : first + L"\\" + second;
}

// A name read from the image must not lead the path out of the package folder.
void CheckPathComponent(const std::wstring& name)
{
    // Separators and the colon are refused, so neither a drive prefix nor a nested path can slip
    // in; an empty name is refused too, since Combine would otherwise drop it and quietly point at
    // the parent folder.
    if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/:") != std::wstring::npos)
        throw exc::runtime_exc_t("Invalid driver store name '%1': a single path component is expected.", Utf8(name));
}

std::wstring PackagePath(const std::wstring& package)
{
    // The package key path in the hive; callers append Descriptors, Configurations or Strings to
    // it.
    return CDriverStorePackagesRepository::Create(package)->KeyPath;
}

// Where one hardware AddReg value goes when stored as a typed device property: the property key
// plus the type number that SaveDeviceProperty dispatches on.
struct SPropertyTarget {
    DeviceSetup::DevicePropertyKey Key;
    std::uint32_t Type;
};

const std::map<std::wstring, SPropertyTarget, strings::less_no_case_t>& HardwareProperties()
{
    static const GUID kDevice = {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}};
    // Looked up by value name, ignoring case; type 0x13 routes to SaveSecurityDescriptorProperty
    // and 0x7 to SaveUInt32Property in the savers table. Names absent here stay plain registry
    // values under the Device key.
    static const std::map<std::wstring, SPropertyTarget, strings::less_no_case_t> table = {
        {L"Security", {{kDevice, 25}, 0x13}},
        {L"DeviceCharacteristics", {{kDevice, 29}, 0x7}},
    };
    return table;
}

const std::regex& LineEnd()
{
    // Matches LF and CRLF alike, so no CR is left at the end of a dumped line; a lone CR is not a
    // line end. Built once on first use.
    static const std::regex expression("\r?\n");
    return expression;
}

std::string LineNumber(std::size_t number)
{
    char text[16];
    // Zero-padded to eight digits, e.g. 7 gives "00000007"; the cast to int matches the %d
    // conversion.
    std::snprintf(text, sizeof(text), "%08d", static_cast<int>(number));
    return text;
}

std::vector<char> ReadWholeFile(const std::wstring& path)
{
    const win::win_handle_t file = win::OpenReadOnly(path);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size))
        throw exc::win_sys_exc_t("Failed to get the size of file %1.", Utf8(path), ::GetLastError());
    std::vector<char> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file skips ReadFile and returns an empty vector.
    if (!bytes.empty() && !::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        throw exc::win_sys_exc_t("Failed to read file %1.", Utf8(path), ::GetLastError());
    // Trimmed to the count ReadFile reported, so a short read yields a shorter vector rather than
    // trailing zeros.
    bytes.resize(read);
    return bytes;
}

}  // namespace

// Builds offlineDir\Windows\System32\DriverStore\FileRepository\package\infName; both names are
// checked before anything is joined.
std::wstring InboxInfPath(const std::wstring& offlineDir, const std::wstring& package, const std::wstring& infName)
{
    CheckPathComponent(package);
    CheckPathComponent(infName);
    std::wstring path = Combine(offlineDir, L"Windows\\System32");
    path = Combine(path, L"DriverStore\\FileRepository");
    return Combine(Combine(path, package), infName);
}

bool IsInboxNetDriverStaged(const driver_store_t& store, const std::wstring& deviceId)
{
    const std::wstring infName = ReadRegistrationName(store, deviceId);
    const auto registration = LoadRegistrationInfo(store, deviceId, infName);
    // Only the Configurations and Descriptors subkeys of the active package decide the result; the
    // Strings key that StageInboxNetDriver writes last is not looked at.
    const std::wstring packagePath = PackagePath(registration->ActivePackageName);
    if (!Registry::TryOpenSubKey(store.first, packagePath + L"\\Configurations"))
        return false;
    return static_cast<bool>(Registry::TryOpenSubKey(store.first, packagePath + L"\\Descriptors"));
}

void StageInboxNetDriver(const driver_store_t& store, const std::wstring& offlineDir, const std::wstring& deviceId)
{
    SNetDriverStaging staging;
    staging.DeviceId = deviceId;
    staging.Hive = store.first;
    const std::wstring infName = ReadRegistrationName(store, deviceId);
    staging.ActivePackageName = LoadRegistrationInfo(store, deviceId, infName)->ActivePackageName;
    const std::wstring path = InboxInfPath(offlineDir, staging.ActivePackageName, infName);
    // Opened before the try, so a failed open has nothing to close; every later failure closes the
    // INF and rethrows.
    staging.Inf = InfSetup::CInfSetupFile::Open(path);
    try {
        // Only logs, and returns at once below log level 1; it reads the file separately from the
        // open INF.
        DumpInfFile(path);
        ReadNetDriverInfVersion(*staging.Inf);
        staging.Descriptors = ReadNetDriverDescriptors(*staging.Inf, deviceId);
        // Configurations are read one per descriptor in the same order, and the writers below pair
        // the two collections by index, so these reads must precede the writes.
        staging.Configurations = ReadNetDriverConfigurations(*staging.Inf, staging.Descriptors);
        WriteNetDriverDescriptors(staging);
        WriteNetDriverConfigurations(staging);
        // Strings are written last because they are expanded through the INF, which must still be
        // open.
        WriteNetDriverStrings(staging);
    } catch (...) {
        staging.Inf->Close();
        throw;
    }
    staging.Inf->Close();
}

void ReadNetDriverInfVersion(const InfSetup::CInfSetupFile& inf)
{
    const auto version = InfSetup::ReadVersion(inf);
    // Class is compared with Net ignoring case first, then ClassGuid with kNetClass; either
    // mismatch throws with the INF path.
    if (!strings::EqualsNoCase(version->Class, L"Net"))
        throw exc::runtime_exc_t("Failed to use INI file %1 as a NET device.", Utf8(inf.Path()));
    if (!::IsEqualGUID(version->ClassGuid, kNetClass))
        throw exc::runtime_exc_t("Failed to use INI file '%1' as a NET class device.", Utf8(inf.Path()));
}

descriptors_t ReadNetDriverDescriptors(const InfSetup::CInfSetupFile& inf, const std::wstring& deviceId)
{
    auto descriptors = std::make_shared<Common::CArray<std::shared_ptr<CNetDriverPackageDescriptor>>>();
    const auto manufacturers = InfSetup::ReadManufacturers(inf);
    for (const auto& manufacturer : *manufacturers) {
        for (const auto& target : *manufacturer->Targets) {
            // Each models section is named model.target, e.g. Model Mfg with target NTamd64 reads
            // section Mfg.NTamd64.
            const auto models = InfSetup::ReadModels(inf, manufacturer->Model + L"." + target);
            for (const auto& model : *models) {
                // Every matching model yields a descriptor, so a device listed under several
                // targets gives several descriptors.
                if (strings::EqualsNoCase(model->HardwareId, deviceId))
                    descriptors->push_back(std::make_shared<CNetDriverPackageDescriptor>(
                        CNetDriverPackageDescriptor{manufacturer, model}));
            }
        }
    }
    // At least one match is required, so callers never get an empty collection.
    if (descriptors->empty())
        throw exc::runtime_exc_t("Cannot find '%1' device in the INF file '%2'.", Utf8(deviceId), Utf8(inf.Path()));
    return descriptors;
}

configurations_t ReadNetDriverConfigurations(const InfSetup::CInfSetupFile& inf, const descriptors_t& descriptors)
{
    auto configurations = std::make_shared<Common::CArray<std::shared_ptr<CNetDriverPackageConfiguration>>>();
    // One configuration per descriptor in the same order, even when two descriptors name the same
    // configuration section; the writers rely on the equal length.
    for (const auto& descriptor : *descriptors)
        configurations->push_back(ReadNetDriverConfiguration(inf, *descriptor->Model));
    return configurations;
}

std::shared_ptr<CNetDriverPackageConfiguration> ReadNetDriverConfiguration(const InfSetup::CInfSetupFile& inf,
                                                                           const InfSetup::CInfSetupFileModel& model)
{
    // All sections come from the model's configuration name: for Install the reads use Install,
    // Install.HW and Install.Services.
    const std::wstring& section = model.Configuration;
    auto configuration = std::make_shared<CNetDriverPackageConfiguration>();
    configuration->NetInstall = InfSetup::ReadNetInstallSection(inf, section);
    const auto hardware = InfSetup::ReadNetHardwareSection(inf, section + L".HW");
    configuration->Services = InfSetup::ReadServices(inf.MoveToSection(section + L".Services"));
    // The AddReg lists of the install and hardware sections are flattened into entry lists, kept
    // apart because they are written to different keys.
    configuration->InstallRegistry = ReadRegistrySections(inf, *configuration->NetInstall->AddReg.Get());
    configuration->HardwareRegistry = ReadRegistrySections(inf, *hardware->AddReg.Get());
    return configuration;
}

InfSetup::registry_entries_t ReadRegistrySections(const InfSetup::CInfSetupFile& inf,
                                                  const InfSetup::string_list_t& sections)
{
    auto entries = std::make_shared<Common::CArray<InfSetup::registry_entry_t>>();
    // Entries are concatenated in list order, so an entry from a later section is written after
    // one from an earlier section.
    for (const auto& section : sections) {
        const auto read = InfSetup::ReadRegistrySection(inf, section);
        entries->insert(entries->end(), read->begin(), read->end());
    }
    return entries;
}

void DumpInfFile(const std::wstring& path)
{
    // Logging only: below level 1 the file is not even read.
    if (CLibraryLog::Instance().Level() < 1)
        return;
    const std::vector<char> bytes = ReadWholeFile(path);
    // Under 32 bytes the whole file is logged as one hex record numbered 0; this also guarantees
    // the mark checks below can read three bytes.
    if (bytes.size() < 32) {
        Detail("[%1] %2", LineNumber(0), "{" + strings::BytesToHex(bytes.size(), bytes.data()) + "}");
        return;
    }
    const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
    if (start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF) {
        // The dump is a courtesy: a UTF-8 file stages like any other.
        CLibraryLog::Instance().Warning("Unable to handle UTF-8 encoding.");
        return;
    }
    // Either UTF-16 byte order mark: the two mark bytes are skipped and the rest is copied as
    // wchar_t, e.g. a 35-byte file gives (35 - 2) / 2 = 16 characters, the odd byte being dropped.
    if ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF)) {
        std::vector<wchar_t> text((bytes.size() - 2) / 2);
        std::memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
        std::vector<char> ansi;
        UnicodeToAnsi(text.data(), text.size(), ansi);
        // Without the final zero byte, which would cut the last record.
        DumpTextLines(ansi.data(), ansi.size() - 1);
        return;
    }
    // Anything without a mark is dumped as raw single-byte text.
    DumpTextLines(bytes.data(), bytes.size());
}

void UnicodeToAnsi(const wchar_t* buffer, std::size_t count, std::vector<char>& ansi)
{
    if (!buffer)
        throw exc::runtime_exc_t("Invalid %1 pointer.", std::string("buffer"));
    // The first call with no output buffer only returns the size needed; count is passed
    // explicitly, so buffer needs no terminator and none is counted.
    const int size = ::WideCharToMultiByte(CP_ACP, 0, buffer, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    // A result of 0 means failure; a count of 0 also fails here, so an empty text throws.
    if (size < 1)
        throw exc::win_sys_exc_t("Failed to get the required ANSI buffer size.", ::GetLastError());
    // One extra zero byte follows the converted text, so ansi is always zero-terminated and its
    // size is the converted length plus one.
    ansi.assign(static_cast<std::size_t>(size) + 1, '\0');
    if (::WideCharToMultiByte(CP_ACP, 0, buffer, static_cast<int>(count), ansi.data(), size, nullptr, nullptr) < 1)
        throw exc::win_sys_exc_t("Failed to convert Unicode buffer to ANSI.", ::GetLastError());
}

void DumpTextLines(const char* buffer, std::size_t size)
{
    if (!buffer)
        throw exc::runtime_exc_t("Invalid %1 pointer.", std::string("buffer"));
    // A null buffer throws even when logging is off; an empty buffer logs nothing.
    if (CLibraryLog::Instance().Level() < 1 || size == 0)
        return;
    std::size_t number = 0;
    const char* pieceStart = buffer;
    // Each line end closes a record holding the text since the previous end, numbered from 0;
    // "a\r\nb" logs [00000000] a and [00000001] b.
    for (std::cregex_iterator match(buffer, buffer + size, LineEnd()), end; match != end; ++match) {
        Detail("[%1] %2", LineNumber(number++), std::string(pieceStart, buffer + match->position()));
        pieceStart = buffer + match->position() + match->length();
    }
    // The text after the last line end is always logged, so a buffer ending in a newline gives a
    // final empty record.
    Detail("[%1] %2", LineNumber(number), std::string(pieceStart, buffer + size));
}

void WriteNetDriverDescriptors(const SNetDriverStaging& staging)
{
    // One subkey per descriptor under the package's Descriptors key, named by the model's hardware
    // id.
    const key_t descriptors =
        Registry::CreateSubKey(staging.Hive, PackagePath(staging.ActivePackageName) + L"\\Descriptors");
    for (const auto& descriptor : *staging.Descriptors)
        WriteNetDriverDescriptor(descriptors, *descriptor);
}

void WriteNetDriverDescriptor(const key_t& descriptors, const CNetDriverPackageDescriptor& descriptor)
{
    // Every descriptor matched the same device id up to case, so each one writes its three values
    // again under that hardware id in turn.
    const key_t key = Registry::CreateSubKey(descriptors, descriptor.Model->HardwareId);
    Registry::WriteString(key, L"Manufacturer", descriptor.Manufacturer->Id);
    Registry::WriteString(key, L"Configuration", descriptor.Model->Configuration);
    Registry::WriteString(key, L"Description", descriptor.Model->Description);
}

void WriteNetDriverConfigurations(const SNetDriverStaging& staging)
{
    // Pairing by index needs equal sizes, which ReadNetDriverConfigurations provides when the
    // staging is filled by StageInboxNetDriver.
    if (staging.Descriptors->size() != staging.Configurations->size())
        throw exc::runtime_exc_t("Unexpected error: descriptor and configuration collection sizes are inconsistent");
    for (std::size_t i = 0; i < staging.Descriptors->size(); ++i)
        WriteNetDriverConfiguration(staging, *(*staging.Descriptors)[i]->Model, *(*staging.Configurations)[i]);
}

void WriteNetDriverConfiguration(const SNetDriverStaging& staging, const InfSetup::CInfSetupFileModel& model,
                                 const CNetDriverPackageConfiguration& configuration)
{
    // The configuration key lives under the package path and is named after the model's
    // configuration section; its Driver, Properties and Device subkeys are created before any of
    // them is written.
    const std::wstring path =
        CDriverStoreConfigurationsRepository::Create(PackagePath(staging.ActivePackageName), model.Configuration)
            ->KeyPath;
    const key_t key = Registry::CreateSubKey(staging.Hive, path);
    const key_t driver = Registry::CreateSubKey(key, L"Driver");
    const key_t properties = Registry::CreateSubKey(key, L"Properties");
    const key_t device = Registry::CreateSubKey(key, L"Device");
    InfSetup::SInfSetupFileNetInstall::Write(driver, *configuration.NetInstall);
    WriteNetDriverServices(key, configuration);
    // Install entries go under Driver and hardware entries go to Device or Properties, never
    // mixed.
    WriteNetDriverParameters(driver, configuration.InstallRegistry);
    WriteNetDriverProperties(device, properties, configuration.HardwareRegistry);
}

void WriteNetDriverServices(const key_t& configurationKey, const CNetDriverPackageConfiguration& configuration)
{
    // Exactly one service is accepted; zero or several throw with the count.
    if (configuration.Services->size() != 1)
        throw exc::runtime_exc_t("Unexpected count of NET driver services: received %1.",
                                 std::to_string(configuration.Services->size()));
    Registry::WriteInt32(configurationKey, L"ConfigFlags", 0);
    Registry::WriteInt32(configurationKey, L"ConfigScope", 0xF7F);
    Registry::WriteString(configurationKey, L"Service", configuration.Services->front()->ServiceName);
}

void WriteNetDriverParameters(const key_t& driverKey, const InfSetup::registry_entries_t& installRegistry)
{
    for (const auto& entry : *installRegistry) {
        // Only Root 3 entries that name a subkey are copied under Driver here, the opposite of the
        // filter in WriteNetDriverProperties.
        if (entry->Root == 3 && !entry->SubKey.empty())
            InfSetup::CInfSetupFileRegistry::Write(driverKey, *entry);
    }
    // Then every key below Driver is visited with its path relative to Driver, and each may add a
    // value to Driver itself; the other callback does nothing.
    Registry::WalkKeyTree(
        {driverKey, KEY_ALL_ACCESS},
        [&driverKey](const key_t& key, const std::wstring& relativePath) {
            WriteNetDriverParameter(driverKey, key, relativePath);
        },
        [](const key_t&, const std::wstring&, DWORD) {});
}

// Turns one parameter key found under Driver into a value named after that key and set to its
// default text.
void WriteNetDriverParameter(const key_t& driverKey, const key_t& key, const std::wstring& relativePath)
{
    const auto tryRead = [&key](const wchar_t* name, std::wstring& text) {
        Detail("[Registry] !%1() \"%2\"=%3", "TryReadString", Utf8(name), "REG_SZ");
        return key->TryQueryString(name, text);
    };
    std::wstring text;
    // A key counts as a parameter only if it has ParamDesc; other keys are skipped.
    if (!tryRead(L"ParamDesc", text))
        return;
    if (tryRead(L"optional", text)) {
        std::istringstream number(Utf8(text));
        int optional = 0;
        // Unparsable optional text reads as 0, so the parameter is kept; any nonzero number skips
        // it.
        number >> optional;
        if (optional != 0)
            return;
    }
    const auto separator = relativePath.find_last_of(L"\\/");
    // The value name is the last path component, e.g. relative path a\b\Speed gives Speed.
    const std::wstring name = separator == std::wstring::npos ? relativePath : relativePath.substr(separator + 1);
    // A parameter without a default writes nothing.
    if (tryRead(L"default", text))
        Registry::WriteTypedString(driverKey, name, text, Registry::kRegUniString);
}

void WriteNetDriverProperties(const key_t& deviceKey, const key_t& propertiesKey,
                              const InfSetup::registry_entries_t& hardwareRegistry)
{
    const auto& table = HardwareProperties();
    for (const auto& entry : *hardwareRegistry) {
        // Only Root 3 entries without a subkey are device-level values; the rest were handled as
        // driver parameters or are ignored.
        if (entry->Root != 3 || !entry->SubKey.empty())
            continue;
        const auto property = table.find(entry->ValueName);
        if (property != table.end())
            InfSetup::SaveDeviceProperty(propertiesKey, property->second.Key, property->second.Type, *entry);
        else
            InfSetup::CInfSetupFileRegistry::Write(deviceKey, *entry);
    }
    // The security is set after all properties are written.
    Registry::SetSecurity(propertiesKey, L"O:SYG:SYD:P(A;CI;KA;;;SY)");
}

void WriteNetDriverStrings(const SNetDriverStaging& staging)
{
    const key_t strings = Registry::CreateSubKey(staging.Hive, PackagePath(staging.ActivePackageName) + L"\\Strings");
    std::vector<std::wstring> texts;
    for (const auto& descriptor : *staging.Descriptors) {
        texts.push_back(descriptor->Manufacturer->Id);
        texts.push_back(descriptor->Model->Description);
    }
    for (const auto& text : texts) {
        // Only values of the form %token% are stored: "%Mfg%" gives token Mfg, while "%%" and
        // plain text are skipped. A token seen twice is written twice with the same value.
        if (text.size() > 2 && text.front() == L'%' && text.back() == L'%')
            WriteNetDriverString(staging, strings, text);
    }
}

void WriteNetDriverString(const SNetDriverStaging& staging, const key_t& strings, const std::wstring& text)
{
    // Strips the two percent signs and stores the INF's expansion of the token as a value named by
    // the token.
    const std::wstring token = text.substr(1, text.size() - 2);
    const std::wstring expanded = staging.Inf->ExpandToken(token);
    Detail("[Registry] !%1() \"%2\"=%3:\"%4\"", "WriteInt32", Utf8(token), "REG_SZ", Utf8(expanded));
    Registry::WriteString(strings, token, expanded);
}

}  // namespace DriverStore
}  // namespace Windows
