/*
 * Lays out a throwaway Windows image for tests of offline driver setup. The constructor creates
 * the DriverStore FileRepository folder, and WriteInf puts an INF into a package folder in one of
 * three encodings. BuildNetDriverDatabase and BuildSystemHive fill scratch registry keys with a
 * driver database and a SYSTEM hive for the synthetic network adapter. InstallNetSetupDouble
 * copies netsetupapi.dll from the test program's folder into the image's System32.
 * InjectNetSetupFault appends lines to a faults file beside it, and NetSetupJournal and
 * ClearNetSetupJournal read and delete a journal file in the same folder.
 */
#include "support/offline_image.h"

#include "support/child_process.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace test {

// Matches the hardware id on the INF's Msft.NTamd64 line.
const wchar_t kVmBusNetDeviceId[] = L"VMBUS\\{f8615163-df3e-46c5-913f-f2d2f965ed0e}";
// Serves both as the folder name below FileRepository and as the key name below
// DriverDatabase\DriverPackages.
const wchar_t kNetPackageName[] = L"wnetvsc.inf_amd64_5f2a7d4c1b3e9a60";
const wchar_t kNetInfName[] = L"wnetvsc.inf";

namespace {

// The INF's Msft.NTamd64 line maps kVmBusNetDeviceId to VmBusNic.ndi, the configuration that
// BuildNetDriverDatabase lists under "Configurations".
const char kInf[] = R"INF(; Fixture of the inbox driver of the synthetic network adapter
[Version]
Signature   = "$WINDOWS NT$"
Class       = Net
ClassGuid   = {4d36e972-e325-11ce-bfc1-08002be10318}
Provider    = %Msft%
DriverVer   = 06/21/2006,10.0.19041.1

[Manufacturer]
%Msft% = Msft, NTamd64

[Msft.NTamd64]
%VmBusNic.DeviceDesc% = VmBusNic.ndi, VMBUS\{f8615163-df3e-46c5-913f-f2d2f965ed0e}

[VmBusNic.ndi]
Characteristics     = 0x84
BusType             = 15
*IfType             = 6
*MediaType          = 0
*PhysicalMediaType  = 14
AddReg              = VmBusNic.Reg, VmBusNic.Params
CopyFiles           = VmBusNic.Files

[VmBusNic.ndi.HW]
AddReg = VmBusNic.HW.Reg

[VmBusNic.HW.Reg]
HKR,, Security,, "D:P(A;;GA;;;SY)(A;;GA;;;BA)"
HKR,, DeviceCharacteristics, 0x10001, 0x100
HKR,, DedicatedProcessor, 0x10001, 1

[VmBusNic.ndi.Services]
AddService = netvsc, 2, VmBusNic.Service

[VmBusNic.Service]
DisplayName   = %VmBusNic.Service.DispName%
ServiceType   = 1
StartType     = 3
ErrorControl  = 1
ServiceBinary = %12%\netvsc.sys

[VmBusNic.Reg]
HKR, Ndi,            Service,    0, "netvsc"
HKR, Ndi\Interfaces, UpperRange, 0, "ndis5"
HKR, Ndi\Interfaces, LowerRange, 0, "ethernet"
HKR, Ndi\Interfaces, MaxQueues,  0x10001, 8
HKR, ,               Alone,      0, "not written"

[VmBusNic.Params]
HKR, Ndi\Params\*JumboPacket, ParamDesc, 0, %JumboPacket%
HKR, Ndi\Params\*JumboPacket, default,   0, "1514"
HKR, Ndi\Params\*JumboPacket, type,      0, "enum"
HKR, Ndi\Params\*JumboPacket, Choices,   0x10000, "1514", "9014"
HKR, Ndi\Params\*JumboPacket, Mask,      1, 0f, a0, 00, ff

[VmBusNic.Files]
netvsc.sys

[Strings]
Msft                      = "Microsoft"
VmBusNic.DeviceDesc       = "Microsoft Hyper-V Network Adapter"
VmBusNic.Service.DispName = "Microsoft Hyper-V Network Adapter Service"
JumboPacket               = "Jumbo Packet"
)INF";

void Check(bool ok, const std::string& what)
{
    // GetLastError is read here, so Check must run straight after the failing call, before
    // anything else can change the error code.
    if (!ok)
        throw std::runtime_error(what + " failed with " + std::to_string(::GetLastError()));
}

std::string Encode(const std::string& text, text_encoding_t encoding)
{
    if (encoding == text_encoding_t::ansi)
        return text;
    if (encoding == text_encoding_t::utf8_bom)
        return "\xEF\xBB\xBF" + text;
    // Each char becomes one UTF-16LE unit with a zero high byte after the FF FE byte order mark,
    // which matches the text only where it is ASCII.
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::wstring Journal(const std::wstring& systemFolder)
{
    return systemFolder + L"\\netsetupapi.journal";
}

}  // namespace

bytes_t PackageVersionBytes()
{
    // 48 bytes: the Net class GUID at offset 8, a FILETIME at 24 and eight version bytes at 32;
    // the rest stays zero.
    bytes_t bytes(48, 0);
    const GUID netClass = {0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    std::memcpy(bytes.data() + 8, &netClass, sizeof(netClass));
    SYSTEMTIME date{};
    date.wYear = 2006;
    date.wMonth = 6;
    date.wDay = 21;
    FILETIME time{};
    ::SystemTimeToFileTime(&date, &time);
    // The FILETIME is the date from the INF's DriverVer line.
    std::memcpy(bytes.data() + 24, &time, sizeof(time));
    const unsigned char version[] = {0x01, 0x00, 0x61, 0x4A, 0x00, 0x00, 0x0A, 0x00};
    std::memcpy(bytes.data() + 32, version, sizeof(version));
    return bytes;
}

void BuildNetDriverDatabase(scratch_key_t& key, const std::wstring& activePackage)
{
    const std::wstring deviceIds = std::wstring(L"DriverDatabase\\DeviceIds\\") + kVmBusNetDeviceId;
    const std::wstring infFiles = std::wstring(L"DriverDatabase\\DriverInfFiles\\") + kNetInfName;
    const std::wstring package = std::wstring(L"DriverDatabase\\DriverPackages\\") + kNetPackageName;
    // Three keys link up: device id to INF name, INF name to its packages, and package back to INF
    // name, provider and version.
    key.CreateChild(deviceIds);
    key.Put(kNetInfName, REG_BINARY, bytes_t{1, 0, 0, 0}, deviceIds);
    key.CreateChild(infFiles);
    // The package name, its NUL and the closing NUL make a one-entry REG_MULTI_SZ.
    key.Put(L"", REG_MULTI_SZ, WideBytes(std::wstring(kNetPackageName) + std::wstring(2, L'\0')), infFiles);
    // activePackage is written as given, so a test can point "Active" at a package other than
    // kNetPackageName.
    key.PutText(L"Active", REG_SZ, activePackage, infFiles);
    key.Put(L"Configurations", REG_MULTI_SZ, WideBytes(std::wstring(L"VmBusNic.ndi") + std::wstring(2, L'\0')),
            infFiles);
    key.CreateChild(package);
    key.PutText(L"", REG_SZ, kNetInfName, package);
    key.PutText(L"Provider", REG_SZ, L"Microsoft", package);
    key.Put(L"Version", REG_BINARY, PackageVersionBytes(), package);
}

void BuildSystemHive(scratch_key_t& key, const std::vector<std::wstring>& classInstances)
{
    const std::wstring control = L"ControlSet001\\Control";
    const std::wstring netClass = control + L"\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
    key.CreateChild(L"Select");
    // Current = 1 selects ControlSet001, under which every other key here is written.
    key.Put(L"Current", REG_DWORD, NumberBytes<DWORD>(1), L"Select");
    key.CreateChild(netClass + L"\\Properties");
    for (const std::wstring& number : classInstances) {
        const std::wstring instance = netClass + L"\\" + number;
        key.CreateChild(instance);
        key.PutText(L"ComponentId", REG_SZ, L"pci\\ven_8086&dev_100e", instance);
        key.PutText(L"MatchingDeviceId", REG_SZ, L"pci\\ven_8086&dev_100e", instance);
        key.PutText(L"DeviceInstanceID", REG_SZ, L"PCI\\VEN_8086&DEV_100E\\3&267A616A&0&18", instance);
        // The NetCfgInstanceId ends in the class number: "0007" gives
        // "{0a0b0c0d-0000-4000-8000-000000000007}". Every entry shares one DeviceInstanceID.
        key.PutText(L"NetCfgInstanceId", REG_SZ, L"{0a0b0c0d-0000-4000-8000-00000000" + number + L"}", instance);
    }
    key.CreateChild(control + L"\\DeviceClasses");
    key.CreateChild(control +
                    L"\\DeviceContainers\\{00000000-0000-0000-FFFF-FFFFFFFFFFFF}\\BaseContainers\\"
                    L"{00000000-0000-0000-FFFF-FFFFFFFFFFFF}");
    key.CreateChild(L"ControlSet001\\Enum\\VMBUS");
}

std::string NetworkInfText()
{
    return kInf;
}

offline_image_t::offline_image_t()
{
    // Created up front so WriteInf only needs to add the package folder.
    folder_.CreateFolder(L"Windows\\System32\\DriverStore\\FileRepository");
}

std::wstring offline_image_t::SystemFolder() const
{
    return Root() + L"\\Windows\\System32";
}

std::wstring offline_image_t::WriteInf(const std::string& text, text_encoding_t encoding, const std::wstring& package,
                                       const std::wstring& inf)
{
    const std::wstring relative = L"Windows\\System32\\DriverStore\\FileRepository\\" + package;
    folder_.CreateFolder(relative);
    // Returns whatever folder_.WriteFile returns for the written file.
    return folder_.WriteFile(relative + L"\\" + inf, Encode(text, encoding));
}

std::wstring offline_image_t::InstallNetSetupDouble()
{
    const std::wstring target = SystemFolder() + L"\\netsetupapi.dll";
    // FALSE lets the copy overwrite an existing DLL; a failed copy throws with the error code.
    Check(::CopyFileW((TestProgramFolder() + L"\\netsetupapi.dll").c_str(), target.c_str(), FALSE), "CopyFileW");
    return target;
}

void offline_image_t::InjectNetSetupFault(const std::string& exportName, std::uint32_t hresult)
{
    char code[16];
    // Eight lower-case hex digits: 0x80004005 gives "80004005".
    std::snprintf(code, sizeof(code), "%08x", static_cast<unsigned>(hresult));
    // Opened for appending, so faults from several calls pile up, one "export code" line each.
    std::ofstream faults((SystemFolder() + L"\\netsetupapi.faults").c_str(), std::ios::app);
    faults << exportName << ' ' << code << '\n';
}

std::vector<std::string> offline_image_t::NetSetupJournal() const
{
    std::vector<std::string> lines;
    // When the journal does not exist the stream fails at once and the result is empty.
    std::ifstream journal(Journal(SystemFolder()).c_str());
    for (std::string line; std::getline(journal, line);)
        lines.push_back(line);
    return lines;
}

// The result of DeleteFileW is ignored, so clearing a missing journal is no error.
void offline_image_t::ClearNetSetupJournal()
{
    ::DeleteFileW(Journal(SystemFolder()).c_str());
}

}  // namespace test
