#pragma once
// The lines of AddReg sections as typed registry entries, and their writing
// into a registry key of the offline image.

#include "converter/common/array.h"
#include "converter/infsetup/inf_file.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace win {
class win_reg_key_t;
}

namespace Windows {
namespace InfSetup {

enum : std::uint32_t {
    kRegistryKindString = 0x0,
    kRegistryKindBinary = 0x1,
    kRegistryKindMultiString = 0x10000,
    kRegistryKindDword = 0x10001,
    kRegistryKindExpandString = 0x20000,
    kRegistryKindQword = 0xB0001,
};

class CInfSetupFileRegistry {
public:
    virtual ~CInfSetupFileRegistry() = default;

    std::uint8_t Root = 0;  // 0 HKCR, 1 HKCU, 2 HKLM, 3 HKR
    std::wstring SubKey;
    std::wstring ValueName;
    std::uint32_t Flags = 0;

    // The flags without bits 1 to 15.
    std::uint32_t Kind() const { return Flags & ~0xFFFEu; }

    // Writes the value under SubKey of `key` (created when missing).
    static void Write(const boost::shared_ptr<win::win_reg_key_t>& key, const CInfSetupFileRegistry& entry);
};

template <typename T>
class CInfSetupFileRegistryValue : public CInfSetupFileRegistry {
public:
    T Value{};
};

using registry_entry_t = std::shared_ptr<CInfSetupFileRegistry>;
using registry_entries_t = std::shared_ptr<Common::CArray<registry_entry_t>>;

using CInfSetupFileRegistryString = CInfSetupFileRegistryValue<std::wstring>;
using CInfSetupFileRegistryDword = CInfSetupFileRegistryValue<std::uint32_t>;
using CInfSetupFileRegistryQword = CInfSetupFileRegistryValue<std::uint64_t>;
using CInfSetupFileRegistryBinary = CInfSetupFileRegistryValue<std::shared_ptr<Common::CArray<unsigned char>>>;
using CInfSetupFileRegistryMultiString = CInfSetupFileRegistryValue<std::shared_ptr<string_list_t>>;

registry_entries_t ReadRegistrySection(const CInfSetupFile& file, const std::wstring& section);
registry_entry_t ReadRegistryValue(const CInfSetupFileLine& line);
std::uint8_t ParseRegistryRoot(const CInfSetupFileLine& line);

}  // namespace InfSetup
}  // namespace Windows
