/*
 * Turns AddReg lines into typed registry entries and writes them into a key. ReadRegistrySection
 * walks every line of a section; ReadRegistryValue reads root, subkey, value name and flags from
 * fields 1 to 4, and ReadValue picks the reader for field 5 from the flags and stores the result
 * in a CInfSetupFileRegistryValue<T>. Write later recovers T from Kind alone, so the kind and the
 * stored type must agree.
 */
#include "converter/infsetup/inf_registry.h"

#include "converter/common/library_log.h"
#include "converter/registry/registry_operations.h"
#include "framework/exc/exc_base.h"
#include "framework/strings/case_table.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"

#include <cwchar>
#include <map>

namespace Windows {
namespace InfSetup {
namespace {

constexpr DWORD kValueField = 5;

template <typename T>
std::shared_ptr<CInfSetupFileRegistryValue<T>> Entry(T value)
{
    auto entry = std::make_shared<CInfSetupFileRegistryValue<T>>();
    entry->Value = std::move(value);
    return entry;
}

registry_entry_t ReadValue(const CInfSetupFileLine& line, std::uint32_t flags)
{
    // Keeps bit 0 and bits 16 and up: flags 0x10003 give kind 0x10001, a DWORD.
    const std::uint32_t kind = flags & ~0xFFFEu;
    if (kind == kRegistryKindBinary) {
        CLibraryLog::Instance().Detail("[InfFile] Reading binary value (5)");
        return Entry(line.GetBinaryField());
    }
    if (kind == kRegistryKindDword)
        return Entry(static_cast<std::uint32_t>(line.ReadInt32(kValueField)));
    if (kind == kRegistryKindQword)
        return Entry(line.ReadInt64());
    // Passes only when no bits are set outside bits 1 to 15 and bit 17, so just kind 0 (string) or
    // 0x20000 (expandable string) reach here; both are read as text.
    if ((flags & ~0x2FFFEu) == 0)
        return Entry(line.ReadString(kValueField));
    if (kind == kRegistryKindMultiString) {
        CLibraryLog::Instance().Detail("[InfFile] Reading multistring value (5)");
        return Entry(line.GetMultiSzField());
    }
    throw exc::runtime_exc_t("Failed to process INF file: unexpected registry entry flags %1.",
                             strings::ToHexString(static_cast<unsigned long>(flags)));
}

// A static downcast with no check: it is correct only for an entry whose Kind matches the type
// ReadValue stored.
template <typename T>
const T& ValueOf(const CInfSetupFileRegistry& entry)
{
    return static_cast<const CInfSetupFileRegistryValue<T>&>(entry).Value;
}

}  // namespace

std::uint8_t ParseRegistryRoot(const CInfSetupFileLine& line)
{
    // Case-insensitive lookup: "hklm" and "HKLM" both give 2; any other root text throws.
    static const std::map<std::wstring, std::uint8_t, strings::less_no_case_t> roots = {
        {L"HKCR", 0}, {L"HKCU", 1}, {L"HKLM", 2}, {L"HKR", 3}};
    const std::wstring text = line.ReadString(1);
    const auto found = roots.find(text);
    if (found == roots.end())
        throw exc::runtime_exc_t("Failed to process INF file: unexpected registry key '%1'.",
                                 strings::WideToUtf8(text));
    return found->second;
}

registry_entry_t ReadRegistryValue(const CInfSetupFileLine& line)
{
    const std::uint8_t root = ParseRegistryRoot(line);
    std::wstring subKey = line.ReadString(2);
    std::wstring valueName = line.ReadString(3);
    const auto flags = static_cast<std::uint32_t>(line.ReadInt32(4));
    // The flags pick the value type, so field 4 must be read before the value field.
    registry_entry_t entry = ReadValue(line, flags);
    entry->Root = root;
    entry->SubKey = std::move(subKey);
    entry->ValueName = std::move(valueName);
    entry->Flags = flags;
    return entry;
}

registry_entries_t ReadRegistrySection(const CInfSetupFile& file, const std::wstring& section)
{
    auto entries = std::make_shared<Common::CArray<registry_entry_t>>();
    // MoveToSection throws when the section has no first line; MoveNext's empty pointer at the
    // section's end stops the loop.
    for (line_ptr_t line = file.MoveToSection(section); line; line = line->MoveNext())
        entries->push_back(ReadRegistryValue(*line));
    return entries;
}

void CInfSetupFileRegistry::Write(const boost::shared_ptr<win::win_reg_key_t>& key, const CInfSetupFileRegistry& entry)
{
    // The subkey is created before the kind is examined.
    const auto target = Registry::CreateSubKey(key, entry.SubKey);
    switch (entry.Kind()) {
    case kRegistryKindString:
        Registry::WriteTypedString(target, entry.ValueName, ValueOf<std::wstring>(entry), REG_SZ);
        break;
    case kRegistryKindExpandString:
        Registry::WriteTypedString(target, entry.ValueName, ValueOf<std::wstring>(entry), REG_EXPAND_SZ);
        break;
    case kRegistryKindBinary:
        Registry::WriteBinary(target, entry.ValueName, *ValueOf<std::shared_ptr<Common::CArray<unsigned char>>>(entry));
        break;
    case kRegistryKindMultiString:
        Registry::WriteMultiString(target, entry.ValueName, *ValueOf<std::shared_ptr<string_list_t>>(entry));
        break;
    case kRegistryKindDword: Registry::WriteInt32(target, entry.ValueName, ValueOf<std::uint32_t>(entry)); break;
    case kRegistryKindQword: Registry::WriteInt64(target, entry.ValueName, ValueOf<std::uint64_t>(entry)); break;
    default: break;
    }
}

}  // namespace InfSetup
}  // namespace Windows
