/*
 * Turns a registry handle into the kernel's name for its key. The predefined root handles map
 * either to fixed \REGISTRY strings or to the current-user and current-config names. Each of those
 * two names is computed once by an ntdll call or a registry lookup and kept per process in a
 * locked cache. Any other handle is named by querying NtQueryKey. The ntdll functions are looked
 * up by name in the already loaded module, not imported.
 */
#include "converter/registry/native_key_path.h"

#include "converter/common/fast_buffer.h"
#include "converter/common/nt_status_exc.h"
#include "framework/win/reg_key.h"

#include <boost/optional.hpp>

#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace Windows {
namespace Registry {
namespace {

using query_key_t = LONG(WINAPI*)(HANDLE key, int informationClass, void* information, ULONG length,
                                  ULONG* resultLength);
using format_user_path_t = LONG(WINAPI*)(UNICODE_STRING* path);
using free_string_t = void(WINAPI*)(UNICODE_STRING* text);

const int kKeyNameInformation = 3;
const LONG kBufferOverflow = static_cast<LONG>(0x80000005);
const LONG kBufferTooSmall = static_cast<LONG>(0xC0000023);
// Any failure of a function that ntdll does not have.
const LONG kProcedureNotFound = static_cast<LONG>(0xC000007A);

template <typename Function>
Function NtdllFunction(const char* name)
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // GetModuleHandleW neither loads ntdll nor adds a reference to it. A missing module or export
    // gives null, which the callers turn into kProcedureNotFound.
    return ntdll ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name))) : nullptr;
}

// A path computed once, on its first success.
class cached_path_t {
public:
    template <typename Compute>
    std::wstring Get(Compute&& compute)
    {
        // The lock is held while compute runs, so concurrent first callers wait for one result. A
        // throwing compute leaves path_ empty, and the next call tries again.
        const std::lock_guard<std::mutex> hold(lock_);
        if (!path_)
            path_ = compute();
        return *path_;
    }

private:
    std::mutex lock_;
    boost::optional<std::wstring> path_;
};

std::wstring FormatCurrentUserPath()
{
    static const auto format = NtdllFunction<format_user_path_t>("RtlFormatCurrentUserKeyPath");
    static const auto release = NtdllFunction<free_string_t>("RtlFreeUnicodeString");
    UNICODE_STRING path = {};
    // Missing functions take the same failure path as a negative status from the call.
    const LONG status = format && release ? format(&path) : kProcedureNotFound;
    if (status < 0)
        throw exc::CNtStatusExc("Failed to get current user key path.", status);
    // Length counts bytes, not characters, and the buffer need not end in NUL, so the string is
    // built from the count.
    std::wstring text(path.Buffer, path.Length / sizeof(wchar_t));
    release(&path);
    return text;
}

std::wstring FindCurrentConfigPath()
{
    const auto controlSet =
        win::win_reg_key_t::OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet", REG_OPTION_OPEN_LINK, KEY_READ);
    const auto current =
        win::win_reg_key_t::OpenKey(controlSet->Get(), L"Hardware Profiles\\Current", REG_OPTION_OPEN_LINK, KEY_READ);
    return GetKeyPath(current->Get());
}

bool IsUnsupportedPseudoKey(std::uint32_t value)
{
    switch (value) {
    case 0x80000004:  // HKEY_PERFORMANCE_DATA
    case 0x80000006:  // HKEY_DYN_DATA
    case 0x80000007:  // HKEY_CURRENT_USER_LOCAL_SETTINGS
    case 0x80000050:  // HKEY_PERFORMANCE_TEXT
    case 0x80000060:  // HKEY_PERFORMANCE_NLSTEXT
        return true;
    default: return false;
    }
}

}  // namespace

std::wstring GetKeyPath(HKEY key)
{
    static const auto query = NtdllFunction<query_key_t>("NtQueryKey");
    if (!query)
        throw exc::CNtStatusExc("Failed to get registry key path.", kProcedureNotFound);
    ULONG length = 0;
    // The first query passes no buffer only to learn the size; any other outcome, success
    // included, throws.
    LONG status = query(key, kKeyNameInformation, nullptr, 0, &length);
    if (status != kBufferOverflow && status != kBufferTooSmall)
        throw exc::CNtStatusExc("Failed to get registry key path.", status);
    buffers::CFastBuffer buffer;
    // At least one ULONG is allocated, so the byte count at the start can always be read.
    buffer.Allocate(std::max<std::size_t>(length, sizeof(ULONG)));
    status = query(key, kKeyNameInformation, buffer.Data(), length, &length);
    if (status != 0)
        throw exc::CNtStatusExc("Failed to get registry key path.", status);
    // A 32-bit byte count, then the name in UTF-16.
    ULONG bytes = 0;
    std::memcpy(&bytes, buffer.Data(), sizeof(bytes));
    // Clamped to what the buffer holds after the count, so the copy below never reads past it, and
    // an odd count drops the last byte. For \REGISTRY\MACHINE the count is 34 and the name has 17
    // characters.
    bytes = std::min<ULONG>(bytes, static_cast<ULONG>(buffer.Size() - sizeof(bytes)));
    std::wstring name(bytes / sizeof(wchar_t), L'\0');
    std::memcpy(&name[0], buffer.Data() + sizeof(bytes), name.size() * sizeof(wchar_t));
    return name;
}

std::wstring GetCurrentUserKeyPath()
{
    static cached_path_t cache;
    return cache.Get(&FormatCurrentUserPath);
}

std::wstring GetCurrentConfigKeyPath()
{
    static cached_path_t cache;
    return cache.Get(&FindCurrentConfigPath);
}

std::wstring GetNativeKeyPath(HKEY key)
{
    static const std::wstring classesRoot = L"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes";
    static const std::wstring localMachine = L"\\REGISTRY\\MACHINE";
    static const std::wstring users = L"\\REGISTRY\\USERS";
    // Predefined handles are 32-bit values that are sign-extended in 64-bit builds; keeping the
    // low 32 bits lets one set of case labels match in both.
    const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key));
    switch (value) {
    // HKEY_CLASSES_ROOT is named by the machine's Classes key. The current user and current config
    // names come from the cached lookups.
    case 0x80000000: return classesRoot;
    case 0x80000001: return GetCurrentUserKeyPath();
    case 0x80000002: return localMachine;
    case 0x80000003: return users;
    case 0x80000005: return GetCurrentConfigKeyPath();
    default:
        if (IsUnsupportedPseudoKey(value))
            throw exc::runtime_exc_t("Not implemented.");
        // Every other handle, predefined or opened, is named through NtQueryKey.
        return GetKeyPath(key);
    }
}

}  // namespace Registry
}  // namespace Windows
