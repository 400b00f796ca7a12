#include "platform/ktm/undo_journal.h"

#include "platform/ktm/native_key.h"

#include <algorithm>

namespace platform {
namespace ktm {
namespace detail {
namespace {

const SECURITY_INFORMATION kSecurityParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;

std::vector<std::wstring> SplitPath(const wchar_t* path)
{
    std::vector<std::wstring> components;
    std::wstring current;
    for (const wchar_t* c = path ? path : L""; *c; ++c) {
        if (*c != L'\\') {
            current += *c;
            continue;
        }
        if (!current.empty())
            components.push_back(current);
        current.clear();
    }
    if (!current.empty())
        components.push_back(current);
    return components;
}

std::wstring JoinPath(const std::vector<std::wstring>& components, std::size_t count)
{
    std::wstring path;
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0)
            path += L'\\';
        path += components[index];
    }
    return path;
}

LSTATUS Duplicate(HKEY key, std::unique_ptr<owned_key_t>& copy)
{
    HANDLE duplicate = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), key, ::GetCurrentProcess(), &duplicate, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return static_cast<LSTATUS>(::GetLastError());
    copy.reset(new owned_key_t(static_cast<HKEY>(duplicate)));
    return ERROR_SUCCESS;
}

// Type and bytes of a value; ERROR_FILE_NOT_FOUND when there is none.
LSTATUS ReadValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& data)
{
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.resize(size);
        status = ::RegQueryValueExW(key, name, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            return ERROR_SUCCESS;
        }
    }
    return status;
}

LSTATUS ReadSecurity(HKEY key, SECURITY_INFORMATION parts, std::vector<BYTE>& descriptor)
{
    DWORD size = 0;
    LSTATUS status = ::RegGetKeySecurity(key, parts, nullptr, &size);
    while (status == ERROR_INSUFFICIENT_BUFFER) {
        descriptor.resize(size);
        status = ::RegGetKeySecurity(key, parts, descriptor.data(), &size);
    }
    return status;
}

}  // namespace

owned_key_t::~owned_key_t()
{
    if (key_)
        ::RegCloseKey(key_);
}

struct undo_journal_t::entry_t {
    enum kind_t { created_key, value, security };

    kind_t kind = value;
    std::unique_ptr<owned_key_t> key;
    std::wstring name;
    bool absent = false;
    DWORD type = REG_NONE;
    SECURITY_INFORMATION parts = 0;
    std::vector<BYTE> data;

    LSTATUS Undo() const;

private:
    LSTATUS UndoCreate() const;
};

LSTATUS undo_journal_t::entry_t::Undo() const
{
    switch (kind) {
    case created_key: return UndoCreate();
    case value: {
        if (absent) {
            const LSTATUS status = ::RegDeleteValueW(key->Get(), name.c_str());
            return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
        }
        return ::RegSetValueExW(key->Get(), name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                                static_cast<DWORD>(data.size()));
    }
    case security: return ::RegSetKeySecurity(key->Get(), parts, const_cast<BYTE*>(data.data()));
    }
    return ERROR_INVALID_FUNCTION;
}

LSTATUS undo_journal_t::entry_t::UndoCreate() const
{
    LSTATUS status = DeleteKeyByHandle(key->Get());
    if (status == ERROR_KEY_DELETED)
        return ERROR_SUCCESS;
    if (status == ERROR_SUCCESS)
        return status;
    // Subkeys made outside the gate: clear the tree, then the key itself.
    ::RegDeleteTreeW(key->Get(), nullptr);
    status = DeleteKeyByHandle(key->Get());
    return status == ERROR_KEY_DELETED ? ERROR_SUCCESS : status;
}

undo_journal_t::undo_journal_t() = default;
undo_journal_t::~undo_journal_t() = default;

LSTATUS undo_journal_t::KeyName(HKEY key, std::wstring& name)
{
    const LSTATUS status = NativeKeyName(key, name);
    name = FoldCase(name);
    return status;
}

bool undo_journal_t::IsInCreatedTree(const std::wstring& foldedName) const
{
    return std::any_of(createdTrees_.begin(), createdTrees_.end(),
                       [&](const std::wstring& root) { return IsSameOrBelow(foldedName, root); });
}

LSTATUS undo_journal_t::CreateKey(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access,
                                  SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition)
{
    const std::vector<std::wstring> components = SplitPath(subKey);
    const REGSAM view = access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    for (std::size_t index = 0; index < components.size(); ++index) {
        HKEY probe = nullptr;
        const LSTATUS status =
            ::RegOpenKeyExW(parent, JoinPath(components, index + 1).c_str(), 0, KEY_QUERY_VALUE | view, &probe);
        if (status == ERROR_SUCCESS)
            ::RegCloseKey(probe);
        else if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
            return CreateMissing(parent, components, index, options, access, security, result, disposition);
        else if (status != ERROR_ACCESS_DENIED)
            return status;
    }
    // Nothing to create: the call only opens.
    return ::RegCreateKeyExW(parent, subKey, 0, nullptr, options, access, security, result, disposition);
}

LSTATUS undo_journal_t::CreateMissing(HKEY parent, const std::vector<std::wstring>& components,
                                      std::size_t firstMissing, DWORD options, REGSAM access,
                                      SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition)
{
    const REGSAM view = access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    std::unique_ptr<owned_key_t> base;
    HKEY current = parent;
    if (firstMissing > 0) {
        HKEY opened = nullptr;
        const LSTATUS status =
            ::RegOpenKeyExW(parent, JoinPath(components, firstMissing).c_str(), 0, KEY_CREATE_SUB_KEY | view, &opened);
        if (status != ERROR_SUCCESS)
            return status;
        base.reset(new owned_key_t(opened));
        current = opened;
    }
    for (std::size_t index = firstMissing; index + 1 < components.size(); ++index) {
        HKEY created = nullptr;
        LSTATUS status = ::RegCreateKeyExW(current, components[index].c_str(), 0, nullptr, options,
                                           KEY_CREATE_SUB_KEY | DELETE | view, nullptr, &created, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        std::unique_ptr<owned_key_t> owned(new owned_key_t(created));
        status = JournalCreated(std::move(owned));
        if (status != ERROR_SUCCESS)
            return status;
        current = created;
    }
    // DELETE as well, so the journal's copy of the handle can remove the key
    // whatever security it gets later.
    LSTATUS status = ::RegCreateKeyExW(current, components.back().c_str(), 0, nullptr, options, access | DELETE,
                                       security, result, disposition);
    if (status != ERROR_SUCCESS)
        return status;
    std::unique_ptr<owned_key_t> copy;
    status = Duplicate(*result, copy);
    if (status == ERROR_SUCCESS)
        status = JournalCreated(std::move(copy));
    if (status != ERROR_SUCCESS) {
        ::RegCloseKey(*result);
        *result = nullptr;
    }
    return status;
}

LSTATUS undo_journal_t::JournalCreated(std::unique_ptr<owned_key_t> created)
{
    std::wstring name;
    const LSTATUS status = KeyName(created->Get(), name);
    // Even without its name the key is journaled, so it goes on rollback.
    std::unique_ptr<entry_t> entry(new entry_t);
    entry->kind = entry_t::created_key;
    entry->key = std::move(created);
    entries_.push_back(std::move(entry));
    if (status != ERROR_SUCCESS)
        return status;
    createdTrees_.push_back(name);
    return ERROR_SUCCESS;
}

LSTATUS undo_journal_t::RecordValue(HKEY key, const wchar_t* name)
{
    std::wstring keyName;
    LSTATUS status = KeyName(key, keyName);
    if (status != ERROR_SUCCESS)
        return status;
    if (IsInCreatedTree(keyName))
        return ERROR_SUCCESS;
    const std::wstring id = L"V" + keyName + L'\n' + FoldCase(name ? name : L"");
    if (recorded_.count(id))
        return ERROR_SUCCESS;
    std::unique_ptr<entry_t> entry(new entry_t);
    entry->kind = entry_t::value;
    entry->name = name ? name : L"";
    status = ReadValue(key, name, entry->type, entry->data);
    if (status == ERROR_ACCESS_DENIED) {
        // A handle that may write but not read: a second one to read with.
        HKEY reader = nullptr;
        status = ::RegOpenKeyExW(key, L"", 0, KEY_QUERY_VALUE, &reader);
        if (status == ERROR_SUCCESS) {
            const owned_key_t owned(reader);
            status = ReadValue(reader, name, entry->type, entry->data);
        }
    }
    if (status == ERROR_FILE_NOT_FOUND)
        entry->absent = true;
    else if (status != ERROR_SUCCESS)
        return status;
    status = Duplicate(key, entry->key);
    if (status != ERROR_SUCCESS)
        return status;
    entries_.push_back(std::move(entry));
    recorded_.insert(id);
    return ERROR_SUCCESS;
}

LSTATUS undo_journal_t::RecordSecurity(HKEY key, SECURITY_INFORMATION parts)
{
    std::wstring keyName;
    LSTATUS status = KeyName(key, keyName);
    if (status != ERROR_SUCCESS)
        return status;
    // A key created here goes through its own handle, whatever its security.
    if (IsInCreatedTree(keyName))
        return ERROR_SUCCESS;
    SECURITY_INFORMATION missing = 0;
    for (SECURITY_INFORMATION part = 1; part <= SACL_SECURITY_INFORMATION; part <<= 1) {
        if ((parts & kSecurityParts & part) && !recorded_.count(L"S" + std::to_wstring(part) + L'\n' + keyName))
            missing |= part;
    }
    if (!missing)
        return ERROR_SUCCESS;
    std::unique_ptr<entry_t> entry(new entry_t);
    entry->kind = entry_t::security;
    entry->parts = missing;
    status = ReadSecurity(key, missing, entry->data);
    if (status == ERROR_SUCCESS)
        status = Duplicate(key, entry->key);
    if (status != ERROR_SUCCESS)
        return status;
    entries_.push_back(std::move(entry));
    for (SECURITY_INFORMATION part = 1; part <= SACL_SECURITY_INFORMATION; part <<= 1) {
        if (missing & part)
            recorded_.insert(L"S" + std::to_wstring(part) + L'\n' + keyName);
    }
    return ERROR_SUCCESS;
}

bool undo_journal_t::IsCreatedHere(HKEY parent, const wchar_t* subKey)
{
    std::wstring name;
    if (KeyName(parent, name) != ERROR_SUCCESS)
        return false;
    const std::wstring below = JoinPath(SplitPath(subKey), SplitPath(subKey).size());
    if (!below.empty())
        name += L'\\' + FoldCase(below);
    return IsInCreatedTree(name);
}

void undo_journal_t::Drop()
{
    entries_.clear();
    recorded_.clear();
    createdTrees_.clear();
}

LSTATUS undo_journal_t::Replay()
{
    LSTATUS first = ERROR_SUCCESS;
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        const LSTATUS status = (*entry)->Undo();
        if (first == ERROR_SUCCESS)
            first = status;
    }
    Drop();
    return first;
}

}  // namespace detail
}  // namespace ktm
}  // namespace platform
