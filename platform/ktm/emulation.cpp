/*
 * Keeps the emulated transactions and the keys bound to them in one process-wide instance, under
 * one recursive lock. Create registers an event handle as a transaction; OpenTransacted, Inherit
 * and CreateBelow bind keys to it through Bind; Unbind forgets a key. Commit drops the undo
 * journal, and Close replays it when the transaction is still active. Each bound key holds its own
 * reference to the transaction, so a key outliving Close still sees the ended state.
 */
#include "platform/ktm/emulation.h"

#include "platform/ktm/native_key.h"

namespace platform {
namespace ktm {
namespace detail {

emulation_t& emulation_t::Instance()
{
    // Never destroyed: keys may close while the process exits.
    static emulation_t* const instance = new emulation_t();
    return *instance;
}

HANDLE emulation_t::Create()
{
    // A real kernel object, so the handle closes like any other.
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Only the event's handle value is used, as the key of transactions_.
    if (!event)
        return INVALID_HANDLE_VALUE;
    // Allocating the entry may throw; the event is then closed so no handle is left without a
    // transaction.
    try {
        const std::lock_guard<std::recursive_mutex> hold(lock_);
        transactions_[event] = std::make_shared<transaction_t>();
    } catch (const std::exception&) {
        ::CloseHandle(event);
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return event;
}

BOOL emulation_t::Commit(HANDLE transaction)
{
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = transactions_.find(transaction);
    if (found == transactions_.end()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (found->second->state != transaction_t::active) {
        ::SetLastError(static_cast<DWORD>(kTransactionNotActive));
        return FALSE;
    }
    // Undo steps are discarded; the entry stays, so changes through its keys fail as not active
    // until Close.
    found->second->journal.Drop();
    found->second->state = transaction_t::committed;
    return TRUE;
}

BOOL emulation_t::Close(HANDLE transaction)
{
    LSTATUS undone = ERROR_SUCCESS;
    {
        const std::lock_guard<std::recursive_mutex> hold(lock_);
        const auto found = transactions_.find(transaction);
        if (found != transactions_.end()) {
            if (found->second->state == transaction_t::active) {
                found->second->state = transaction_t::rolled_back;
                // Undo runs under the lock, so no journaling through a bound key can interleave
                // with it.
                undone = found->second->journal.Replay();
            }
            // Drops only this map's reference; keys still bound keep the transaction and see it
            // rolled back or committed.
            transactions_.erase(found);
        }
    }
    // Closed outside the lock, and even for a handle that names no emulated transaction; a failed
    // close is reported before a failed undo.
    if (!::CloseHandle(transaction))
        return FALSE;
    if (undone != ERROR_SUCCESS) {
        ::SetLastError(static_cast<DWORD>(undone));
        return FALSE;
    }
    return TRUE;
}

LSTATUS emulation_t::OpenTransacted(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result,
                                    HANDLE transaction)
{
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = transactions_.find(transaction);
    if (found == transactions_.end())
        return ERROR_INVALID_HANDLE;
    if (found->second->state != transaction_t::active)
        return kTransactionNotActive;
    const LSTATUS status = ::RegOpenKeyExW(parent, subKey, options, access, result);
    if (status != ERROR_SUCCESS)
        return status;
    // Predefined keys are never bound, so one cannot stand for the transaction.
    if (IsPredefined(*result)) {
        // A predefined key cannot stand for the transaction's keys.
        ::RegCloseKey(*result);
        *result = nullptr;
        return ERROR_INVALID_HANDLE;
    }
    Bind(*result, found->second);
    return ERROR_SUCCESS;
}

void emulation_t::Inherit(HKEY parent, HKEY child)
{
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = keys_.find(parent);
    if (found != keys_.end())
        Bind(child, found->second);
}

LSTATUS emulation_t::CreateBelow(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access,
                                 SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition)
{
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = keys_.find(parent);
    if (found == keys_.end())
        return kNotBound;
    const std::shared_ptr<transaction_t> transaction = found->second;
    if (transaction->state != transaction_t::active)
        return kTransactionNotActive;
    const LSTATUS status =
        transaction->journal.CreateKey(parent, subKey, options, access, security, result, disposition);
    // Only a key the journal created is bound.
    if (status == ERROR_SUCCESS)
        Bind(*result, transaction);
    return status;
}

void emulation_t::Unbind(HKEY key)
{
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    // The count falls only when a key was bound, so it stays equal to the size of keys_.
    if (keys_.erase(key))
        --boundKeys_;
}

void emulation_t::Bind(HKEY key, const std::shared_ptr<transaction_t>& transaction)
{
    // Predefined keys are skipped, so changes made directly on them are never journaled.
    if (IsPredefined(key))
        return;
    // A handle value seen again was closed outside the gate: it is a new key now.
    if (keys_.insert_or_assign(key, transaction).second)
        ++boundKeys_;
}

}  // namespace detail
}  // namespace ktm
}  // namespace platform
