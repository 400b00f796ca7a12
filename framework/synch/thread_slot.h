#pragma once
// A value per thread, made on the thread's first use and destroyed when the
// thread ends.
//
// A C++ thread_local with a destructor is not safe in this toolchain: MinGW's
// emulated TLS may free the variable's storage before its destructor runs at
// thread exit, which corrupts the heap. Fiber-local storage calls its clean-up
// while the value is still intact.
//
// The clean-up is code of the module that made the slot. A DLL built on the
// framework may be unloaded while threads that used its slots live on; those
// threads would call into unmapped code when they end. So when the module is
// unloaded, all of its slots are freed at once, which destroys every thread's
// value while the code is still there. From then on Get() throws.

#include "framework/exc/win_sys_exc.h"

#include <windows.h>

#include <atomic>

namespace synch {
namespace detail {

// A fiber-local index, listed for the module's unload.
class fls_index_t {
public:
    // Throws exc::win_sys_exc_t when the system has no index left.
    explicit fls_index_t(PFLS_CALLBACK_FUNCTION destroy);
    // Frees the index unless the unload already did.
    ~fls_index_t();
    fls_index_t(const fls_index_t&) = delete;
    fls_index_t& operator=(const fls_index_t&) = delete;

    // FLS_OUT_OF_INDEXES once freed.
    DWORD Get() const noexcept { return index_.load(std::memory_order_acquire); }
    // Frees the index once; the system destroys every thread's value.
    void Free() noexcept;

    // Frees the index of every listed slot.
    static void FreeAll() noexcept;

private:
    std::atomic<DWORD> index_;
    fls_index_t* previous_ = nullptr;
    fls_index_t* next_ = nullptr;
};

// Throws exc::runtime_exc_t: the slot's values were destroyed with its module.
[[noreturn]] void ThrowSlotReleased();

}  // namespace detail

template <typename T>
class thread_slot_t {
public:
    thread_slot_t() : index_(&Destroy) {}

    // Frees the slot and destroys the values of every thread, also of threads
    // still running: a process-wide slot is therefore never destroyed.
    ~thread_slot_t() = default;

    thread_slot_t(const thread_slot_t&) = delete;
    thread_slot_t& operator=(const thread_slot_t&) = delete;

    // The calling thread's value, made with T's default constructor on first use.
    // Keeps the thread's last error: FlsGetValue clears it, and callers such as
    // the log run between a failed call and the GetLastError that reads it.
    T& Get()
    {
        const DWORD index = index_.Get();
        if (index == FLS_OUT_OF_INDEXES)
            detail::ThrowSlotReleased();
        const DWORD lastError = ::GetLastError();
        T* existing = static_cast<T*>(::FlsGetValue(index));
        ::SetLastError(lastError);
        if (existing)
            return *existing;
        T* value = new T();
        if (!::FlsSetValue(index, value)) {
            const DWORD code = ::GetLastError();
            delete value;
            throw exc::win_sys_exc_t("Failed to store a fiber-local value.", code);
        }
        return *value;
    }

private:
    static void WINAPI Destroy(void* value) { delete static_cast<T*>(value); }

    detail::fls_index_t index_;
};

}  // namespace synch
