#pragma once
// The emulated transactions of the process and the keys bound to them.

#include "platform/ktm/ktm.h"
#include "platform/ktm/undo_journal.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace ktm {
namespace detail {

struct transaction_t {
    enum state_t { active, committed, rolled_back };

    state_t state = active;
    undo_journal_t journal;
};

class emulation_t {
public:
    static emulation_t& Instance();

    // The transaction calls of ktm.h, emulated.
    HANDLE Create();
    BOOL Commit(HANDLE transaction);
    BOOL Close(HANDLE transaction);
    LSTATUS OpenTransacted(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result,
                           HANDLE transaction);

    // Cheap test before anything is looked up: false while no key is bound.
    bool HasBoundKeys() const noexcept { return boundKeys_.load() != 0; }

    // Runs `journal` on the transaction of a bound key under the lock and
    // gives its status; kNotBound for a key that is bound to none, and
    // kTransactionNotActive once its transaction has ended.
    static constexpr LSTATUS kNotBound = -1;
    template <typename Journal>
    LSTATUS BeforeChange(HKEY key, Journal&& journal)
    {
        const std::lock_guard<std::recursive_mutex> hold(lock_);
        const auto found = keys_.find(key);
        if (found == keys_.end())
            return kNotBound;
        if (found->second->state != transaction_t::active)
            return kTransactionNotActive;
        return journal(found->second->journal);
    }

    // A key opened below a bound key belongs to the same transaction.
    void Inherit(HKEY parent, HKEY child);
    // Creates through the journal when the parent is bound; kNotBound else.
    LSTATUS CreateBelow(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security,
                        HKEY* result, DWORD* disposition);
    void Unbind(HKEY key);

private:
    emulation_t() = default;
    void Bind(HKEY key, const std::shared_ptr<transaction_t>& transaction);

    std::recursive_mutex lock_;
    std::map<HANDLE, std::shared_ptr<transaction_t>> transactions_;
    std::map<HKEY, std::shared_ptr<transaction_t>> keys_;
    std::atomic<std::size_t> boundKeys_{0};
};

}  // namespace detail
}  // namespace ktm
}  // namespace platform
