/*
 * Reads the sections of a network driver INF into the records declared in the header. Each section
 * reader starts at a section's first line and follows MoveNext until the empty pointer; some read
 * every line, others filter by key or stop at the first match. The NET install reader dispatches
 * each line's key through a case-insensitive table of handlers that Set the matching CAssigned
 * member, and SInfSetupFileNetInstall::Write later writes the assigned ones into a registry key.
 */
#include "converter/infsetup/inf_sections.h"

#include "converter/common/com_exc.h"
#include "converter/common/log_lines.h"
#include "converter/registry/registry_operations.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/case_table.h"
#include "framework/strings/conversion.h"

#include <objbase.h>

#include <cwchar>
#include <functional>
#include <map>
#include <regex>

namespace Windows {
namespace InfSetup {
namespace {

using log::Utf8;

// The value of the key's line from the section's first line on, that line
// included: SetupAPI's own search starts after it.
std::wstring ReadKeyFromFirst(const line_ptr_t& first, const std::wstring& key)
{
    if (strings::EqualsNoCase(first->GetStringField(0), key))
        return first->ReadString(1);
    return first->ReadKeyString(key);
}

// The regexes allow digits only, so stoi can fail here only with std::out_of_range, for a part too
// large for int.
std::int32_t ToNumber(const std::wstring& text)
{
    return std::stoi(text);
}

const std::wregex& DateExpression()
{
    // Three digit groups separated by slashes, read as month, day and year.
    static const std::wregex expression(L"^(\\d+)/(\\d+)/(\\d+)$", std::regex::ECMAScript);
    return expression;
}

const std::wregex& VersionExpression()
{
    static const std::wregex expression(L"^(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)$", std::regex::ECMAScript);
    return expression;
}

GUID ParseClassGuid(const std::wstring& text)
{
    GUID guid{};
    const HRESULT result = ::CLSIDFromString(text.c_str(), &guid);
    // CO_E_CLASSSTRING, meaning the text is not a GUID, gets its own message; any other failure
    // throws the HRESULT.
    if (result == CO_E_CLASSSTRING)
        throw exc::runtime_exc_t("Invalid value: '%1' is not in GUID format.", Utf8(text));
    if (FAILED(result))
        throw exc::com_exc_t(result);
    return guid;
}

using handler_t = std::function<void(const CInfSetupFileLine&, SInfSetupFileNetInstall&)>;

// Makes a handler that reads field 1 of the line as an integer into the given member.
handler_t Int32(CAssigned<std::int32_t> SInfSetupFileNetInstall::*member)
{
    return [member](const CInfSetupFileLine& line, SInfSetupFileNetInstall& record) {
        (record.*member).Set(line.ReadInt32(1));
    };
}

// Fields 1 onward become the list with empty ones dropped: "AddReg = a,,b" stores a and b.
handler_t List(CAssigned<std::shared_ptr<string_list_t>> SInfSetupFileNetInstall::*member)
{
    return [member](const CInfSetupFileLine& line, SInfSetupFileNetInstall& record) {
        (record.*member).Set(line.ReadStringArray(1, false, true));
    };
}

const std::map<std::wstring, handler_t, strings::less_no_case_t>& NetInstallKeys()
{
    using R = SInfSetupFileNetInstall;
    // Keys compare case-insensitively; a key missing from this table makes
    // ReadNetInstallDirectives throw.
    static const std::map<std::wstring, handler_t, strings::less_no_case_t> keys = {
        {L"CopyFiles", List(&R::CopyFiles)},
        {L"AddReg", List(&R::AddReg)},
        {L"Characteristics", Int32(&R::Characteristics)},
        {L"BusType", [](const CInfSetupFileLine& line, R& record) { record.BusType.Set(line.ReadString(1)); }},
        {L"Port1DeviceNumber", Int32(&R::Port1DeviceNumber)},
        {L"Port1FunctionNumber", Int32(&R::Port1FunctionNumber)},
        {L"*IfType", Int32(&R::IfType)},
        {L"*MediaType", Int32(&R::MediaType)},
        {L"*PhysicalMediaType", Int32(&R::PhysicalMediaType)},
        {L"*IfConnectorPresent", Int32(&R::IfConnectorPresent)},
        {L"*ConnectionType", Int32(&R::ConnectionType)},
        {L"*DirectionType", Int32(&R::DirectionType)},
        {L"*AccessType", Int32(&R::AccessType)},
        {L"*HardwareLoopback", Int32(&R::HardwareLoopback)},
        {L"NumberOfNetworkInterfaces", Int32(&R::NumberOfNetworkInterfaces)},
        {L"*DataLinkLayerType", Int32(&R::DataLinkLayerType)},
        {L"EnableDhcp", Int32(&R::EnableDhcp)},
        {L"NetworkInterface", Int32(&R::NetworkInterface)},
        {L"UseInfDeviceDesc", Int32(&R::UseInfDeviceDesc)},
    };
    return keys;
}

// read decides per line whether to append, so a filtering reader may return an empty list.
template <typename T, typename Read>
record_list_t<T> ReadLines(const line_ptr_t& first, Read read)
{
    auto records = std::make_shared<Common::CArray<std::shared_ptr<T>>>();
    for (line_ptr_t line = first; line; line = line->MoveNext())
        read(*line, *records);
    return records;
}

}  // namespace

void ThrowValueNotAssigned()
{
    throw exc::runtime_exc_t("Failed to perform operation: the value has not been assigned.");
}

bool ParseDriverDate(const std::wstring& text, FILETIME& date)
{
    std::wsmatch match;
    if (!std::regex_match(text, match, DateExpression()))
        return false;
    SYSTEMTIME time{};
    time.wMonth = static_cast<WORD>(ToNumber(match[1]));
    time.wDay = static_cast<WORD>(ToNumber(match[2]));
    // Hours, minutes and seconds stay zero; an out-of-range month or day makes
    // SystemTimeToFileTime fail and throw, while text not of the digit form returns false.
    time.wYear = static_cast<WORD>(ToNumber(match[3]));
    if (!::SystemTimeToFileTime(&time, &date))
        throw exc::win_sys_exc_t("Failed to convert SYSTEMTIME to FILETIME.", ::GetLastError());
    return true;
}

bool ParseDriverVersion(const std::wstring& text, std::uint64_t& version)
{
    std::wsmatch match;
    if (!std::regex_match(text, match, VersionExpression()))
        return false;
    version = 0;
    for (int part = 0; part < 4; ++part)
        version |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(ToNumber(match[part + 1]))) << (16 * part);
    return true;
}

std::shared_ptr<CInfSetupFileVersion> ReadVersion(const CInfSetupFile& file)
{
    // A [Version] section without lines throws here, from MoveToSection.
    const line_ptr_t first = file.MoveToSection(L"Version");
    auto version = std::make_shared<CInfSetupFileVersion>();
    // Class, ClassGuid and Provider must each be present; ReadKeyFromFirst throws on a missing
    // one.
    version->Class = ReadKeyFromFirst(first, L"Class");
    const std::wstring classGuid = ReadKeyFromFirst(first, L"ClassGuid");
    version->ProviderName = ReadKeyFromFirst(first, L"Provider");
    // DriverVer may be the first line itself, which MatchNext would not find since its search
    // starts after the line.
    const line_ptr_t driverVer =
        strings::EqualsNoCase(first->GetStringField(0), L"DriverVer") ? first : first->MatchNext(L"DriverVer");
    const std::wstring date = driverVer->ReadString(1);
    const std::wstring number = driverVer->ReadString(2);
    // The date is checked before the GUID and the version number, so with several bad values the
    // date's error is the one reported.
    if (!ParseDriverDate(date, version->DriverDate))
        throw exc::runtime_exc_t("Failed to parse value '%1' as a date.", Utf8(date));
    version->ClassGuid = ParseClassGuid(classGuid);
    if (!ParseDriverVersion(number, version->DriverVersion))
        throw exc::runtime_exc_t("Invalid value: '%1' does not match the expected version format.", Utf8(number));
    return version;
}

record_list_t<CInfSetupFileDevice> ReadManufacturers(const CInfSetupFile& file)
{
    return ReadLines<CInfSetupFileDevice>(file.MoveToSection(L"Manufacturer"),
                                          [](const CInfSetupFileLine& line, auto& list) {
                                              list.push_back(ReadDevice(line));
                                          });
}

std::shared_ptr<CInfSetupFileDevice> ReadDevice(const CInfSetupFileLine& line)
{
    auto device = std::make_shared<CInfSetupFileDevice>();
    // Id is the key as written, before token replacement. Targets keeps empty fields and needs at
    // least one field after Model, since starting at field 2 without allowEnd throws on a line
    // with only field 1.
    device->Id = line.ReadTokenOrString();
    device->Model = line.ReadString(1);
    device->Targets = line.ReadStringArray(2, false, false);
    return device;
}

record_list_t<CInfSetupFileModel> ReadModels(const CInfSetupFile& file, const std::wstring& section)
{
    return ReadLines<CInfSetupFileModel>(file.MoveToSection(section), [](const CInfSetupFileLine& line, auto& list) {
        list.push_back(ReadModel(line));
    });
}

std::shared_ptr<CInfSetupFileModel> ReadModel(const CInfSetupFileLine& line)
{
    auto model = std::make_shared<CInfSetupFileModel>();
    model->Description = line.ReadTokenOrString();
    model->Configuration = line.ReadString(1);
    model->HardwareId = line.ReadString(2);
    // allowEnd lets a line end at the hardware id: with 2 fields after the key, fields is 3, first
    // 3 passes and the list is empty.
    model->CompatibleIds = line.ReadStringArray(3, true, false);
    return model;
}

std::shared_ptr<SInfSetupFileNetInstall> ReadNetInstallSection(const CInfSetupFile& file, const std::wstring& section)
{
    return ReadNetInstallDirectives(file.MoveToSection(section));
}

std::shared_ptr<SInfSetupFileNetInstall> ReadNetInstallDirectives(const line_ptr_t& first)
{
    const auto& keys = NetInstallKeys();
    auto record = std::make_shared<SInfSetupFileNetInstall>();
    for (line_ptr_t line = first; line; line = line->MoveNext()) {
        // Every line's key must be known; an unknown one stops the whole read with an exception.
        const std::wstring key = line->ReadString(0);
        const auto handler = keys.find(key);
        if (handler == keys.end())
            throw exc::runtime_exc_t("Failed to process INF file net install section: unexpected key '%1'.", Utf8(key));
        // The handler Sets the member, so a key repeated later in the section replaces the earlier
        // value.
        handler->second(*line, *record);
    }
    return record;
}

std::shared_ptr<SInfSetupFileAddRegDirective> ReadNetHardwareSection(const CInfSetupFile& file,
                                                                     const std::wstring& section)
{
    return ReadAddRegDirective(file.MoveToSection(section));
}

std::shared_ptr<SInfSetupFileAddRegDirective> ReadAddRegDirective(const line_ptr_t& first)
{
    auto directive = std::make_shared<SInfSetupFileAddRegDirective>();
    for (line_ptr_t line = first; line; line = line->MoveNext()) {
        // Only the first AddReg line counts; if there is none the member stays unassigned.
        if (strings::EqualsNoCase(line->ReadString(0), L"AddReg")) {
            directive->AddReg.Set(line->ReadStringArray(1, false, true));
            break;
        }
    }
    return directive;
}

record_list_t<CInfSetupFileService> ReadServices(const line_ptr_t& first)
{
    return ReadLines<CInfSetupFileService>(first, [](const CInfSetupFileLine& line, auto& list) {
        // Lines with other keys are skipped rather than rejected.
        if (strings::EqualsNoCase(line.ReadString(0), L"AddService"))
            list.push_back(ReadService(line));
    });
}

std::shared_ptr<CInfSetupFileService> ReadService(const CInfSetupFileLine& line)
{
    auto service = std::make_shared<CInfSetupFileService>();
    service->ServiceName = line.ReadString(1);
    // Field 2 must be an integer; field 3 is kept as text.
    service->Flags = line.ReadInt32(2);
    service->Configuration = line.ReadString(3);
    return service;
}

void SInfSetupFileNetInstall::Write(const boost::shared_ptr<win::win_reg_key_t>& key,
                                    const SInfSetupFileNetInstall& record)
{
    // The cast keeps the bits, so -1 is written as 0xFFFFFFFF; unassigned members write nothing.
    const auto writeInt = [&key](const wchar_t* name, const CAssigned<std::int32_t>& value) {
        if (value.IsAssigned())
            Registry::WriteInt32(key, name, static_cast<DWORD>(value.Get()));
    };
    writeInt(L"Characteristics", record.Characteristics);
    if (record.BusType.IsAssigned())
        Registry::WriteString(key, L"BusType", record.BusType.Get());
    writeInt(L"Port1DeviceNumber", record.Port1DeviceNumber);
    writeInt(L"Port1FunctionNumber", record.Port1FunctionNumber);
    writeInt(L"*IfType", record.IfType);
    writeInt(L"*MediaType", record.MediaType);
    writeInt(L"*PhysicalMediaType", record.PhysicalMediaType);
    writeInt(L"*IfConnectorPresent", record.IfConnectorPresent);
    writeInt(L"*ConnectionType", record.ConnectionType);
    writeInt(L"*DirectionType", record.DirectionType);
    writeInt(L"*AccessType", record.AccessType);
    writeInt(L"*HardwareLoopback", record.HardwareLoopback);
    writeInt(L"NumberOfNetworkInterfaces", record.NumberOfNetworkInterfaces);
    writeInt(L"*DataLinkLayerType", record.DataLinkLayerType);
    writeInt(L"EnableDhcp", record.EnableDhcp);
    writeInt(L"NetworkInterface", record.NetworkInterface);
    writeInt(L"UseInfDeviceDesc", record.UseInfDeviceDesc);
}

}  // namespace InfSetup
}  // namespace Windows
