#pragma once
// The before-images of one emulated transaction and their replay.
//
// The journal keeps handles of its own to every key it will touch again: a key
// whose security the transaction locks (an owner and DACL for SYSTEM alone,
// say) no longer opens for anyone else, but a handle opened before keeps its
// rights. Keys the transaction created are deleted through their own handles
// for the same reason, which also covers keys created below a locked one.

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {
namespace ktm {
namespace detail {

// A key handle that the journal owns.
class owned_key_t {
public:
    explicit owned_key_t(HKEY key) noexcept : key_(key) {}
    ~owned_key_t();
    owned_key_t(const owned_key_t&) = delete;
    owned_key_t& operator=(const owned_key_t&) = delete;

    HKEY Get() const noexcept { return key_; }

private:
    HKEY key_;
};

class undo_journal_t {
public:
    undo_journal_t();
    ~undo_journal_t();
    undo_journal_t(const undo_journal_t&) = delete;
    undo_journal_t& operator=(const undo_journal_t&) = delete;

    // Each Record call returns 0, or the status that keeps the change from
    // being made. A before-image is recorded once per key, value or part of
    // a key's security; later changes of the same thing add nothing.

    // Creates `subKey` below `parent` as RegCreateKeyExW does, one missing
    // component at a time, and journals every key it creates with a handle
    // that can delete it.
    LSTATUS CreateKey(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security,
                      HKEY* result, DWORD* disposition);
    LSTATUS RecordValue(HKEY key, const wchar_t* name);
    LSTATUS RecordSecurity(HKEY key, SECURITY_INFORMATION parts);
    // True when the subkey lies in a tree that this transaction created, so
    // that deleting it needs no before-image.
    bool IsCreatedHere(HKEY parent, const wchar_t* subKey);

    // Forgets every before-image (the commit).
    void Drop();
    // Undoes every change, newest first. 0, or the first failure; the steps
    // after a failed one still run.
    LSTATUS Replay();

private:
    struct entry_t;

    LSTATUS KeyName(HKEY key, std::wstring& name);
    bool IsInCreatedTree(const std::wstring& foldedName) const;
    LSTATUS CreateMissing(HKEY parent, const std::vector<std::wstring>& components, std::size_t firstMissing,
                          DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security, HKEY* result,
                          DWORD* disposition);
    LSTATUS JournalCreated(std::unique_ptr<owned_key_t> created);

    std::vector<std::unique_ptr<entry_t>> entries_;
    std::set<std::wstring> recorded_;
    std::vector<std::wstring> createdTrees_;
};

}  // namespace detail
}  // namespace ktm
}  // namespace platform
