/*
 * Binds NtQueryKey, NtDeleteKey and RtlNtStatusToDosError from ntdll once, on first use; a missing
 * one is reported as ERROR_PROC_NOT_FOUND. NativeKeyName asks for a key's full name in two calls,
 * the first only to learn the size, and DeleteKeyByHandle deletes through the handle itself.
 * IsPredefined, FoldCase and IsSameOrBelow compare handles and names without touching the
 * registry.
 */
#include "platform/ktm/native_key.h"

#include <cstdint>
#include <vector>

namespace platform {
namespace ktm {
namespace detail {
namespace {

using nt_status_t = LONG;
using query_key_t = nt_status_t(WINAPI*)(HANDLE key, int informationClass, void* information, ULONG length,
                                         ULONG* resultLength);
using delete_key_t = nt_status_t(WINAPI*)(HANDLE key);
using status_to_error_t = ULONG(WINAPI*)(nt_status_t status);

const int kKeyNameInformation = 3;
const nt_status_t kBufferOverflow = static_cast<nt_status_t>(0x80000005);
const nt_status_t kBufferTooSmall = static_cast<nt_status_t>(0xC0000023);

struct ntdll_t {
    query_key_t queryKey = nullptr;
    delete_key_t deleteKey = nullptr;
    status_to_error_t statusToError = nullptr;
};

const ntdll_t& Ntdll()
{
    // The lambda runs on the first call only; the table is never rebound.
    static const ntdll_t functions = [] {
        ntdll_t bound;
        const HMODULE module = ::GetModuleHandleW(L"ntdll.dll");
        if (module) {
            bound.queryKey =
                reinterpret_cast<query_key_t>(reinterpret_cast<void*>(::GetProcAddress(module, "NtQueryKey")));
            bound.deleteKey =
                reinterpret_cast<delete_key_t>(reinterpret_cast<void*>(::GetProcAddress(module, "NtDeleteKey")));
            bound.statusToError = reinterpret_cast<status_to_error_t>(
                reinterpret_cast<void*>(::GetProcAddress(module, "RtlNtStatusToDosError")));
        }
        return bound;
    }();
    return functions;
}

LSTATUS ToWin32(nt_status_t status)
{
    // Non-negative NT statuses, informational ones included, are success.
    if (status >= 0)
        return ERROR_SUCCESS;
    const status_to_error_t convert = Ntdll().statusToError;
    // Without the converter every failure becomes ERROR_GEN_FAILURE.
    return convert ? static_cast<LSTATUS>(convert(status)) : ERROR_GEN_FAILURE;
}

}  // namespace

LSTATUS NativeKeyName(HKEY key, std::wstring& name)
{
    const query_key_t query = Ntdll().queryKey;
    if (!query)
        return ERROR_PROC_NOT_FOUND;
    ULONG length = 0;
    nt_status_t status = query(key, kKeyNameInformation, nullptr, 0, &length);
    // With no buffer the query must report a buffer too small; any other failure is converted, and
    // a success is reported as ERROR_GEN_FAILURE.
    if (status != kBufferOverflow && status != kBufferTooSmall)
        return status < 0 ? ToWin32(status) : ERROR_GEN_FAILURE;
    // One character of spare room; the name is taken by its byte count, not by a terminator.
    std::vector<std::uint8_t> buffer(length + sizeof(wchar_t));
    status = query(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length);
    if (status < 0)
        return ToWin32(status);
    // The answer: a 32-bit byte count, then that many bytes of UTF-16.
    ULONG bytes = 0;
    ::memcpy(&bytes, buffer.data(), sizeof(bytes));
    // Refuses a count larger than the bytes that follow it; an odd byte is dropped by the division
    // below.
    if (bytes > buffer.size() - sizeof(bytes))
        return ERROR_INVALID_DATA;
    name.assign(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof(bytes)), bytes / sizeof(wchar_t));
    return ERROR_SUCCESS;
}

LSTATUS DeleteKeyByHandle(HKEY key)
{
    const delete_key_t remove = Ntdll().deleteKey;
    if (!remove)
        return ERROR_PROC_NOT_FOUND;
    return ToWin32(remove(key));
}

bool IsPredefined(HKEY key)
{
    // Only the low 32 bits are tested, so sign-extended constants on 64-bit match too:
    // HKEY_LOCAL_MACHINE, 0x80000002, gives 0x80000000 after the mask.
    const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key));
    return (value & 0xF0000000u) == 0x80000000u;
}

std::wstring FoldCase(std::wstring text)
{
    // An empty text is returned as is.
    if (!text.empty())
        ::CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool IsSameOrBelow(const std::wstring& path, const std::wstring& root)
{
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    // The boundary test keeps siblings apart: with root \A\B, \A\B and \A\B\C match, \A\BC does
    // not.
    return path.size() == root.size() || path[root.size()] == L'\\';
}

}  // namespace detail
}  // namespace ktm
}  // namespace platform
