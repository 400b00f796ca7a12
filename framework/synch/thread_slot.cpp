#include "framework/synch/thread_slot.h"

#include "framework/exc/exc_base.h"
#include "framework/win/last_error.h"

namespace synch {
namespace detail {
namespace {

// A slim lock that needs no construction: the unload runs under the loader
// lock, after which no static object can be relied on.
SRWLOCK g_listLock = SRWLOCK_INIT;
fls_index_t* g_first = nullptr;

class list_lock_t {
public:
    list_lock_t() noexcept { ::AcquireSRWLockExclusive(&g_listLock); }
    ~list_lock_t() { ::ReleaseSRWLockExclusive(&g_listLock); }
    list_lock_t(const list_lock_t&) = delete;
    list_lock_t& operator=(const list_lock_t&) = delete;
};

DWORD AllocateIndex(PFLS_CALLBACK_FUNCTION destroy)
{
    const DWORD index = ::FlsAlloc(destroy);
    if (index == FLS_OUT_OF_INDEXES)
        win::ThrowLastError("Failed to allocate a fiber-local storage slot.");
    return index;
}

// Runs when the module that holds this code is loaded or unloaded. Only an
// unload by FreeLibrary (no reserved argument) frees the slots: at process
// exit the values of threads still running must stay, and the executable is
// never unloaded that way.
void NTAPI OnModuleNotification(PVOID module, DWORD reason, PVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr && module != ::GetModuleHandleW(nullptr))
        fls_index_t::FreeAll();
}

}  // namespace

fls_index_t::fls_index_t(PFLS_CALLBACK_FUNCTION destroy) : index_(AllocateIndex(destroy))
{
    const list_lock_t hold;
    next_ = g_first;
    if (g_first)
        g_first->previous_ = this;
    g_first = this;
}

fls_index_t::~fls_index_t()
{
    {
        const list_lock_t hold;
        if (previous_)
            previous_->next_ = next_;
        else if (g_first == this)
            g_first = next_;
        if (next_)
            next_->previous_ = previous_;
    }
    Free();
}

void fls_index_t::Free() noexcept
{
    // Marked free before the system runs the clean-ups, so a value whose
    // destructor logs no longer reaches this slot.
    const DWORD index = index_.exchange(FLS_OUT_OF_INDEXES, std::memory_order_acq_rel);
    if (index != FLS_OUT_OF_INDEXES)
        ::FlsFree(index);
}

void fls_index_t::FreeAll() noexcept
{
    const list_lock_t hold;
    for (fls_index_t* slot = g_first; slot; slot = slot->next_)
        slot->Free();
}

void ThrowSlotReleased()
{
    throw exc::runtime_exc_t("The per-thread values are gone: the module that owned them is being unloaded.");
}

}  // namespace detail
}  // namespace synch

// The loader calls the functions listed in these sections for the module's
// attach and detach, before its DllMain, also in a DLL that has none. The
// run-time's own entries sort after this one, so the slots' values are
// destroyed while everything they may use is still in place.
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK zorvo_free_thread_slots =
    synch::detail::OnModuleNotification;
