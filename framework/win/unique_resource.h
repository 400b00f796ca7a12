#pragma once
// The owner of one resource of a kind named by its handle type and its close
// function: local memory, RPC strings and their kin. It closes in its
// destructor, never throws, and cannot be copied, so no resource is closed
// twice or lost. A null handle (the type's zero value) means "nothing held".
//
//   win::local_memory_t<wchar_t> text;
//   ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | ..., reinterpret_cast<LPWSTR>(text.Put()), ...);
//
// Kernel handles have their own owner, win::win_handle_t, which also treats
// INVALID_HANDLE_VALUE as empty and logs a failed close.

#include <windows.h>

#include <rpc.h>

#include <utility>

namespace win {

template <typename Handle, auto Close>
class unique_resource_t {
public:
    unique_resource_t() noexcept = default;
    explicit unique_resource_t(Handle handle) noexcept : handle_(handle) {}
    ~unique_resource_t() { Reset(); }

    unique_resource_t(const unique_resource_t&) = delete;
    unique_resource_t& operator=(const unique_resource_t&) = delete;
    // The source is left empty.
    unique_resource_t(unique_resource_t&& other) noexcept : handle_(other.Release()) {}
    unique_resource_t& operator=(unique_resource_t&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    Handle Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Handle(); }

    // Closes what is held and returns where a call can store a new resource.
    Handle* Put() noexcept
    {
        Reset();
        return &handle_;
    }
    // Gives up ownership without closing.
    Handle Release() noexcept { return std::exchange(handle_, Handle()); }
    // Closes what is held and takes the new resource.
    void Reset(Handle handle = Handle()) noexcept
    {
        const Handle previous = std::exchange(handle_, handle);
        if (previous != Handle())
            static_cast<void>(Close(previous));
    }

private:
    Handle handle_ = Handle();
};

namespace detail {

inline void FreeRpcString(RPC_WSTR text) noexcept
{
    ::RpcStringFreeW(&text);
}

}  // namespace detail

// Memory that the system allocated for the caller with LocalAlloc.
template <typename T>
using local_memory_t = unique_resource_t<T*, &::LocalFree>;

// A string that rpcrt4 allocated (UuidToStringW).
using rpc_string_t = unique_resource_t<RPC_WSTR, &detail::FreeRpcString>;

}  // namespace win
