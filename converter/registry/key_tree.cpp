/*
 * Enumerates, walks and copies registry key trees. Each enumerator sizes one name buffer at
 * construction from the key's reported longest name, then fetches entries by a rising index.
 * WalkKeyTree drives both enumerators over a stack of paths relative to the root and opens each
 * key from the root in turn. CopyKeyTree feeds the walk's two callbacks so that each key is
 * created under the destination before its values are copied into it. Values of some types go
 * through the typed read and write helpers, and the rest are copied as raw bytes.
 */
#include "converter/registry/key_tree.h"

#include "converter/common/library_log.h"
#include "converter/common/text_helpers.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/hex_text.h"
#include "platform/ktm/registry_gate.h"

namespace Windows {
namespace Registry {
namespace {

enum class longest_t { subKey, value };

// Room for the longest name and its NUL.
std::vector<wchar_t> NameBuffer(const key_t& key, longest_t which)
{
    DWORD subKey = 0;
    DWORD value = 0;
    // RegQueryInfoKeyW reports the longest subkey and value names in characters without the
    // terminating NUL, hence the extra element below: a longest subkey name of 12 characters gives
    // a 13-element buffer.
    const LSTATUS status = ::RegQueryInfoKeyW(key->Get(), nullptr, nullptr, nullptr, nullptr, &subKey, nullptr, nullptr,
                                              &value, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("!%1() function call failed.", std::string("RegQueryInfoKey"),
                                 static_cast<std::uint32_t>(status));
    return std::vector<wchar_t>((which == longest_t::subKey ? subKey : value) + 1);
}

std::wstring ChildPath(const std::wstring& parent, const std::wstring& name)
{
    // The root's path is empty, so its children get bare names; otherwise parent "A" and name "B"
    // give "A\B".
    return parent.empty() ? name : parent + L'\\' + name;
}

// Type and bytes exactly as the source holds them.
void CopyRaw(const key_t& source, const key_t& destination, const std::wstring& name)
{
    DWORD type = REG_NONE;
    // Read returns the value's bytes and sets type, and that type is passed to SetValueEx
    // unchanged.
    const bytes_t data = Read(source, name, type);
    // The hex dump of the whole value is built only when the log level is at least 1.
    if (CLibraryLog::Instance().Level() >= 1)
        CLibraryLog::Instance().Detail(strings::Format("[Registry] !%1() \"%2\"=%3:{%4}", "Write", name,
                                                       strings::ToHexString(static_cast<unsigned long>(type)),
                                                       strings::BytesToHex(data->size(), data->data())));
    const LSTATUS status =
        platform::reg::SetValueEx(destination->Get(), name.c_str(), type, data->empty() ? nullptr : data->data(),
                                  static_cast<DWORD>(data->size()));
    if (status != ERROR_SUCCESS)
        throw exc::win_sys_exc_t(static_cast<std::uint32_t>(status));
}

void CopyValue(const key_t& source, const key_t& destination, const std::wstring& name, DWORD type)
{
    switch (type) {
    case REG_NONE: return;
    case REG_SZ: WriteString(destination, name, ReadString(source, name)); return;
    case REG_DWORD: WriteInt32(destination, name, ReadInt32(source, name)); return;
    case kRegUniString: WriteString(destination, name, ReadUniString(source, name)); return;
    // The staged driver's parameters carry these; they are copied unchanged.
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
    case REG_BINARY:
    case REG_QWORD: CopyRaw(source, destination, name); return;
    default:
        throw exc::runtime_exc_t("Unexpected registry key value type %1.",
                                 strings::ToHexString(static_cast<unsigned long>(type)));
    }
}

}  // namespace

CRegistrySubKeyEnumerator::CRegistrySubKeyEnumerator(const key_t& key)
    : key_(key), name_(NameBuffer(key, longest_t::subKey))
{
}

bool CRegistrySubKeyEnumerator::MoveNext()
{
    // RegEnumKeyExW reads this as the buffer's capacity and overwrites it with the name's length,
    // so it must be reset before every call.
    nameLength_ = static_cast<DWORD>(name_.size());
    const LSTATUS status =
        ::RegEnumKeyExW(key_->Get(), index_, name_.data(), &nameLength_, nullptr, nullptr, nullptr, nullptr);
    // A zero length makes GetName return an empty string once enumeration is over.
    if (status == ERROR_NO_MORE_ITEMS) {
        nameLength_ = 0;
        return false;
    }
    if (status != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to enumerate registry subkey %1.", strings::Format("%1", index_),
                                 static_cast<std::uint32_t>(status));
    // The index advances only on success; a thrown failure leaves it at the entry that failed.
    ++index_;
    return true;
}

CRegistryValueEnumerator::CRegistryValueEnumerator(const key_t& key)
    : key_(key), name_(NameBuffer(key, longest_t::value))
{
}

bool CRegistryValueEnumerator::MoveNext()
{
    nameLength_ = static_cast<DWORD>(name_.size());
    // Reset so that a call ending the enumeration leaves no stale type from the previous value.
    type_ = REG_NONE;
    const LSTATUS status =
        ::RegEnumValueW(key_->Get(), index_, name_.data(), &nameLength_, nullptr, &type_, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) {
        nameLength_ = 0;
        return false;
    }
    if (status != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to enumerate registry value %1.", strings::Format("%1", index_),
                                 static_cast<std::uint32_t>(status));
    ++index_;
    return true;
}

void WalkKeyTree(const CRegistryKeyWalker& walker, const key_callback_t& onKey, const value_callback_t& onValue)
{
    // Starts with one empty path, which is the root itself; the vector is used as a stack.
    std::vector<std::wstring> paths(1);
    while (!paths.empty()) {
        // The path is copied, not referenced, because pop_back destroys the element. Taking from
        // the back makes the walk depth first: with subkeys A then B pushed, B and everything
        // below it are visited before A.
        const std::wstring path = paths.back();
        paths.pop_back();
        // Each key is reopened from the root by its relative path, and its handle and both
        // enumerators are released at the end of this iteration.
        const key_t key = OpenSubKey(walker.Root, path, walker.Access);
        onKey(key, path);
        CRegistryValueEnumerator values(key);
        while (values.MoveNext())
            onValue(key, values.GetName(), values.GetType());
        CRegistrySubKeyEnumerator subKeys(key);
        while (subKeys.MoveNext())
            paths.push_back(ChildPath(path, subKeys.GetName()));
    }
}

void CopyKeyTree(const key_t& source, const key_t& destination)
{
    // Shared by the two callbacks. The walk reports a key's values right after the key itself, so
    // current always holds the destination copy of the key whose values are arriving.
    key_t current;
    WalkKeyTree(
        CRegistryKeyWalker{source, KEY_READ},
        [&](const key_t&, const std::wstring& path) { current = CreateSubKey(destination, path); },
        [&](const key_t& key, const std::wstring& name, DWORD type) { CopyValue(key, current, name, type); });
}

}  // namespace Registry
}  // namespace Windows
