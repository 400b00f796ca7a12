#pragma once
// A value per thread, made on the thread's first use and destroyed when the
// thread ends.
//
// A C++ thread_local with a destructor is not safe in this toolchain: MinGW's
// emulated TLS may free the variable's storage before its destructor runs at
// thread exit, which corrupts the heap. Fiber-local storage calls its clean-up
// while the value is still intact.

#include "framework/exc/win_sys_exc.h"

#include <windows.h>

namespace synch {

template <typename T>
class thread_slot_t {
public:
    thread_slot_t() : index_(::FlsAlloc(&Destroy))
    {
        if (index_ == FLS_OUT_OF_INDEXES)
            throw exc::win_sys_exc_t("Failed to allocate a fiber-local storage slot.", ::GetLastError());
    }

    // Frees the slot and destroys the values of every thread, also of threads
    // still running: a process-wide slot is therefore never destroyed.
    ~thread_slot_t() { ::FlsFree(index_); }

    thread_slot_t(const thread_slot_t&) = delete;
    thread_slot_t& operator=(const thread_slot_t&) = delete;

    // The calling thread's value, made with T's default constructor on first use.
    // Keeps the thread's last error: FlsGetValue clears it, and callers such as
    // the log run between a failed call and the GetLastError that reads it.
    T& Get()
    {
        const DWORD lastError = ::GetLastError();
        T* existing = static_cast<T*>(::FlsGetValue(index_));
        ::SetLastError(lastError);
        if (existing)
            return *existing;
        T* value = new T();
        if (!::FlsSetValue(index_, value)) {
            const DWORD code = ::GetLastError();
            delete value;
            throw exc::win_sys_exc_t("Failed to store a fiber-local value.", code);
        }
        return *value;
    }

private:
    static void WINAPI Destroy(void* value) { delete static_cast<T*>(value); }

    DWORD index_;
};

}  // namespace synch
