/*
 * Declares the section records and their readers. CAssigned records whether a directive appeared
 * at all, so an absent directive differs from one set to zero or to an empty list; Get on an
 * unassigned value throws through ThrowValueNotAssigned. Lists are shared pointers to CArray, and
 * record_list_t wraps the records of a whole section.
 */
#pragma once
// The sections of a network driver's INF file as records: [Version],
// [Manufacturer], a models section, a NET install section with its ".HW" and
// ".Services" sections, and AddReg directives.

#include "converter/common/array.h"
#include "converter/infsetup/inf_file.h"

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace win {
class win_reg_key_t;
}

namespace Windows {
namespace InfSetup {

// A value with an "assigned" flag; reading it unassigned throws.
template <typename T>
class CAssigned {
public:
    bool IsAssigned() const { return assigned_; }
    // Throws when nothing has been Set, so callers check IsAssigned first where a directive is
    // optional.
    const T& Get() const
    {
        if (!assigned_)
            ThrowUnassigned();
        return value_;
    }
    // A later Set replaces the value; the flag stays true.
    void Set(T value)
    {
        value_ = std::move(value);
        assigned_ = true;
    }

private:
    // Marked [[noreturn]], so Get never reaches value_ after it.
    [[noreturn]] static void ThrowUnassigned();

    T value_{};
    bool assigned_ = false;
};

[[noreturn]] void ThrowValueNotAssigned();

template <typename T>
void CAssigned<T>::ThrowUnassigned()
{
    ThrowValueNotAssigned();
}

struct CInfSetupFileVersion {
    std::wstring Class;
    GUID ClassGuid{};
    std::wstring ProviderName;
    FILETIME DriverDate{};
    // First part of the text in bits 0-15, the fourth in bits 48-63.
    std::uint64_t DriverVersion = 0;
};

struct CInfSetupFileDevice {
    // The [Manufacturer] key as written, before %token% replacement; Model is field 1 and Targets
    // the fields from 2 on.
    std::wstring Id;
    std::wstring Model;
    std::shared_ptr<string_list_t> Targets;
};

struct CInfSetupFileModel {
    // Description is the raw key; Configuration and HardwareId are fields 1 and 2; CompatibleIds
    // are fields 3 onward and may be empty.
    std::wstring Description;
    std::wstring Configuration;
    std::wstring HardwareId;
    std::shared_ptr<string_list_t> CompatibleIds;
};

struct SInfSetupFileAddRegDirective {
    // Assigned from the first AddReg line only.
    CAssigned<std::shared_ptr<string_list_t>> AddReg;
};

struct SInfSetupFileNetInstall {
    // Each member is set by the key of the same name, compared case-insensitively; all start
    // unassigned.
    CAssigned<std::shared_ptr<string_list_t>> CopyFiles;
    CAssigned<std::shared_ptr<string_list_t>> AddReg;
    CAssigned<std::int32_t> Characteristics;
    CAssigned<std::wstring> BusType;
    CAssigned<std::int32_t> Port1DeviceNumber;
    CAssigned<std::int32_t> Port1FunctionNumber;
    CAssigned<std::int32_t> IfType;
    CAssigned<std::int32_t> MediaType;
    CAssigned<std::int32_t> PhysicalMediaType;
    CAssigned<std::int32_t> IfConnectorPresent;
    CAssigned<std::int32_t> ConnectionType;
    CAssigned<std::int32_t> DirectionType;
    CAssigned<std::int32_t> AccessType;
    CAssigned<std::int32_t> HardwareLoopback;
    CAssigned<std::int32_t> NumberOfNetworkInterfaces;
    CAssigned<std::int32_t> DataLinkLayerType;
    CAssigned<std::int32_t> EnableDhcp;
    CAssigned<std::int32_t> NetworkInterface;
    CAssigned<std::int32_t> UseInfDeviceDesc;

    // The assigned values except CopyFiles and AddReg, each named like its key.
    static void Write(const boost::shared_ptr<win::win_reg_key_t>& key, const SInfSetupFileNetInstall& record);
};

struct CInfSetupFileService {
    // ServiceName, Flags and Configuration come from fields 1, 2 and 3 of an AddService line.
    std::wstring ServiceName;
    std::int32_t Flags = 0;
    std::wstring Configuration;
};

// Shared list of shared records, the form each whole-section reader returns.
template <typename T>
using record_list_t = std::shared_ptr<Common::CArray<std::shared_ptr<T>>>;

std::shared_ptr<CInfSetupFileVersion> ReadVersion(const CInfSetupFile& file);
record_list_t<CInfSetupFileDevice> ReadManufacturers(const CInfSetupFile& file);
record_list_t<CInfSetupFileModel> ReadModels(const CInfSetupFile& file, const std::wstring& section);
std::shared_ptr<SInfSetupFileNetInstall> ReadNetInstallSection(const CInfSetupFile& file, const std::wstring& section);
std::shared_ptr<SInfSetupFileAddRegDirective> ReadNetHardwareSection(const CInfSetupFile& file,
                                                                     const std::wstring& section);

std::shared_ptr<CInfSetupFileDevice> ReadDevice(const CInfSetupFileLine& line);
std::shared_ptr<CInfSetupFileModel> ReadModel(const CInfSetupFileLine& line);
std::shared_ptr<SInfSetupFileNetInstall> ReadNetInstallDirectives(const line_ptr_t& first);
std::shared_ptr<SInfSetupFileAddRegDirective> ReadAddRegDirective(const line_ptr_t& first);
record_list_t<CInfSetupFileService> ReadServices(const line_ptr_t& first);
std::shared_ptr<CInfSetupFileService> ReadService(const CInfSetupFileLine& line);

// False when the text is not three slash-separated digit groups; an impossible calendar date
// throws instead.
bool ParseDriverDate(const std::wstring& text, FILETIME& date);
// False on a mismatch; on success version is rebuilt from zero.
bool ParseDriverVersion(const std::wstring& text, std::uint64_t& version);

}  // namespace InfSetup
}  // namespace Windows
