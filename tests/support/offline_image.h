#pragma once
// A mounted offline Windows image in a scratch folder: the driver store's
// file repository with the inbox network driver's INF, and the image's
// network setup library (the double, copied from beside the test executable)
// with its journal and fault list.

#include "support/scratch_folder.h"
#include "support/scratch_key.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test {

extern const wchar_t kVmBusNetDeviceId[];
// Package folder and INF name of the driver as the fixture stores it.
extern const wchar_t kNetPackageName[];
extern const wchar_t kNetInfName[];

// A small network INF for the synthetic adapter: Version with Signature
// first, a decorated Manufacturer, one model, an install section with
// BusType 15, its .HW section (Security and DeviceCharacteristics 0x100) and
// .Services section with one AddService, AddReg sections with strings, DWORDs
// and one parameter key (ParamDesc and default), and Strings.
std::string NetworkInfText();

enum class text_encoding_t { ansi, utf8_bom, utf16_bom };

class offline_image_t {
public:
    offline_image_t();

    // The image folder as a host passes it.
    const std::wstring& Root() const { return folder_.Path(); }
    std::wstring SystemFolder() const;
    // Windows\System32\DriverStore\FileRepository\<package>\<inf>; returns its path.
    std::wstring WriteInf(const std::string& text, text_encoding_t encoding = text_encoding_t::ansi,
                          const std::wstring& package = kNetPackageName, const std::wstring& inf = kNetInfName);

    // Copies the network setup double into the system folder; returns its path.
    std::wstring InstallNetSetupDouble();
    // The export returns `hresult` from its next call on.
    void InjectNetSetupFault(const std::string& exportName, std::uint32_t hresult);
    // Lines of the double's journal; sub-lines start with two blanks.
    std::vector<std::string> NetSetupJournal() const;
    void ClearNetSetupJournal();

private:
    scratch_folder_t folder_;
};

// The 48-byte "Version" value of a driver package: class GUID, FILETIME of
// 21 June 2006 and the version words 10.0.19041.1 at their offsets.
bytes_t PackageVersionBytes();

// The driver database of a DRIVERS hive before staging, built under `key`:
// DeviceIds of the synthetic adapter naming the INF, DriverInfFiles with the
// active package and its configuration, DriverPackages with INF name,
// provider and version; no Descriptors, Configurations or Strings.
void BuildNetDriverDatabase(scratch_key_t& key, const std::wstring& activePackage = kNetPackageName);

// The parts of a SYSTEM hive that an adapter creation meets, built under
// `key`: Select\Current 1; in ControlSet001 the network class key with a
// "Properties" subkey and the given numbered instances, each of another
// adapter; Control\DeviceClasses; the computer's base container in
// Control\DeviceContainers; and Enum.
void BuildSystemHive(scratch_key_t& key, const std::vector<std::wstring>& classInstances = {L"0000", L"0002"});

}  // namespace test
