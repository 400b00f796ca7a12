#pragma once
// The owner of one resource of a kind named by its handle type, its close
// function and the value that means "nothing held": local memory, sockets,
// TLS slots, find handles and their kin. It closes in its destructor, never
// throws, and cannot be copied, so no resource is closed twice or lost. The
// empty value is the type's zero unless the kind says otherwise (a socket is
// INVALID_SOCKET when empty, a TLS slot TLS_OUT_OF_INDEXES); for a pointer
// handle an integer stands for that address (a find handle is -1, i.e.
// INVALID_HANDLE_VALUE, when empty).
//
//   win::local_memory_t<wchar_t> text;
//   ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | ..., reinterpret_cast<LPWSTR>(text.Put()), ...);
//
// Kernel handles have their own owner, win::win_handle_t, which also treats
// INVALID_HANDLE_VALUE as empty and logs a failed close; a registry key read
// through typed values is a win::win_reg_key_t.

#include <winsock2.h>

#include <windows.h>

#include <oleauto.h>
#include <rpc.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace win {

template <typename Handle, auto Close, auto Invalid = Handle()>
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

    // The value an empty owner holds.
    static Handle Empty() noexcept
    {
        if constexpr (std::is_pointer_v<Handle> && std::is_integral_v<decltype(Invalid)>)
            return reinterpret_cast<Handle>(static_cast<std::intptr_t>(Invalid));
        else
            return static_cast<Handle>(Invalid);
    }

    Handle Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Empty(); }

    // Closes what is held and returns where a call can store a new resource.
    Handle* Put() noexcept
    {
        Reset();
        return &handle_;
    }
    // Gives up ownership without closing.
    Handle Release() noexcept { return std::exchange(handle_, Empty()); }
    // Closes what is held and takes the new resource.
    void Reset(Handle handle = Empty()) noexcept
    {
        const Handle previous = std::exchange(handle_, handle);
        if (previous != Empty())
            static_cast<void>(Close(previous));
    }

private:
    Handle handle_ = Empty();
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

// Memory from malloc, realloc or a C run-time call that allocates with them.
template <typename T>
using malloc_memory_t = unique_resource_t<T*, &std::free>;

// A string that rpcrt4 allocated (UuidToStringW).
using rpc_string_t = unique_resource_t<RPC_WSTR, &detail::FreeRpcString>;

// A BSTR from SysAllocString or a COM call that returns one.
using bstr_t = unique_resource_t<BSTR, &::SysFreeString>;

// A registry key with no more than its handle; win::win_reg_key_t is the key
// with typed reads and writes.
using hkey_t = unique_resource_t<HKEY, &::RegCloseKey>;

using socket_t = unique_resource_t<SOCKET, &::closesocket, INVALID_SOCKET>;

using tls_slot_t = unique_resource_t<DWORD, &::TlsFree, TLS_OUT_OF_INDEXES>;

// A search from FindFirstFileW / FindFirstFileExW.
using find_handle_t = unique_resource_t<HANDLE, &::FindClose, -1>;

}  // namespace win
