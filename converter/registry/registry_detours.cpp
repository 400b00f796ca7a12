// No exception may leave a detour: its caller is code that called a Windows
// function. Whatever fails around the callbacks, the function runs once with
// the caller's arguments and its result is returned unchanged.

#include "converter/registry/registry_detours.h"

#include "converter/common/com_exc.h"
#include "converter/common/library_log.h"
#include "converter/netsetup/local_memory.h"
#include "converter/registry/native_key_path.h"
#include "converter/registry/windows_registry_handler.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/win/unique_resource.h"
#include "platform/minhook/detour_guard.h"

#include <aclapi.h>

#include <optional>
#include <string>
#include <utility>

namespace Windows {
namespace detail {
namespace {

// ---- Detours running now, and what the calling thread is doing -------------

std::atomic<long> g_inFlight{0};

// Per thread: how many detours it is inside (times 2), plus 1 while it runs an
// intercepted function itself. Whatever that function calls of the others
// (Wine's RegCreateKeyA calls RegCreateKeyExA) is then part of the one call
// already reported, and passes straight through.
class thread_state_t {
public:
    // When the slot wrapper reports no index, Get returns 0 and Set does nothing. Every thread
    // then looks as if it is outside any detour and outside any function, so nested calls are
    // reported again rather than passed through.
    thread_state_t() : index_(::TlsAlloc()) {}

    // The value is a pointer-sized integer stored straight in the slot. A thread that has never
    // set it reads 0. TlsGetValue also resets the Win32 last error, which is why every caller
    // saves and restores that error around it.
    std::uintptr_t Get() const { return index_ ? reinterpret_cast<std::uintptr_t>(::TlsGetValue(index_.Get())) : 0; }
    void Set(std::uintptr_t value) const
    {
        // Each thread reads and writes only its own value in the one shared slot, so no lock is
        // needed.
        if (index_)
            ::TlsSetValue(index_.Get(), reinterpret_cast<void*>(value));
    }

private:
    // A single slot for the process. It is allocated once by the static in ThreadState and never
    // given back.
    const win::tls_slot_t index_;
};

// Built on first use. The function-local static's initialisation is thread-safe in C++11, so
// concurrent first detours share one slot.
const thread_state_t& ThreadState()
{
    static const thread_state_t state;
    return state;
}

// Bit 0 of the thread value. It is set only by CallThrough, and only for the length of the
// intercepted function's own run.
constexpr std::uintptr_t kInsideFunction = 1;
// The count of detours lives above bit 0. For example, a thread inside two detours that is also
// running the function holds 2*2+1 = 5; 5 & 1 tells that it is inside the function, and 5 / 2 = 2
// gives the detour count.
constexpr std::uintptr_t kOneDetour = 2;

// Held for a detour's whole run, so the handler's end can wait for it. The
// Win32 last error is kept: the detour's own work must not change what the
// caller reads after the function.
class detour_scope_t {
public:
    // g_inFlight is raised before the thread value changes. WaitForDetours therefore never sees
    // this thread's count above its share of g_inFlight.
    detour_scope_t()
    {
        ++g_inFlight;
        const DWORD error = ::GetLastError();
        ThreadState().Set(ThreadState().Get() + kOneDetour);
        ::SetLastError(error);
    }
    // The steps run in reverse of the constructor. g_inFlight drops last, so a waiter can only see
    // the detour as finished once the thread value has been restored.
    ~detour_scope_t()
    {
        const DWORD error = ::GetLastError();
        ThreadState().Set(ThreadState().Get() - kOneDetour);
        ::SetLastError(error);
        --g_inFlight;
    }
    // Copies are deleted. A copy would decrement g_inFlight and the thread count a second time for
    // one increment.
    detour_scope_t(const detour_scope_t&) = delete;
    detour_scope_t& operator=(const detour_scope_t&) = delete;

    // This reads only bit 0, so the number of nested detours does not matter here.
    static bool InsideFunction() { return (ThreadState().Get() & kInsideFunction) != 0; }
};

// Runs the intercepted function, marking the thread as inside it, with the
// Win32 last error the caller left (reading the slot clears it).
template <typename Call>
auto CallThrough(Call&& call, DWORD callerError) -> decltype(call())
{
    // The flag is ORed in so the detour count stays as it is. Afterwards the exact earlier value
    // is written back rather than the flag being cleared.
    const std::uintptr_t before = ThreadState().Get();
    ThreadState().Set(before | kInsideFunction);
    ::SetLastError(callerError);
    // Any registry function the intercepted one calls internally enters its own detour. There it
    // finds the flag set and passes straight through.
    const auto result = call();
    const DWORD error = ::GetLastError();
    ThreadState().Set(before);
    ::SetLastError(error);
    return result;
}

// ---- Arguments handed to the callbacks -------------------------------------

using bstr_t = win::bstr_t;

// A copy of the caller's name; none for a null name.
bstr_t ToBstr(const wchar_t* text)
{
    // A null name gives an empty bstr_t, so the callbacks can tell a missing name from an empty
    // one.
    if (!text)
        return bstr_t();
    // SysAllocString returns null only on allocation failure here, because a null input was
    // handled above. That failure becomes E_OUTOFMEMORY, which Intercept catches before any
    // callback runs.
    bstr_t copy(::SysAllocString(text));
    if (!copy)
        throw exc::com_exc_t(E_OUTOFMEMORY);
    return copy;
}

bstr_t ToBstr(const char* text)
{
    // The temporary wide string lives until the end of this full expression. It is still alive
    // while the wide overload copies it with SysAllocString.
    return text ? ToBstr(strings::AnsiToWide(std::string(text)).c_str()) : bstr_t();
}

// The call's key and its native path.
struct SRegistryKeyContext {
    // The caller's handle as given. It is not duplicated, and it is valid only as long as the
    // caller keeps it open.
    HKEY key;
    // An owned copy of the native key path, made under the callback mutex in call_context_t.
    bstr_t path;
};

using callback_t = IWindowsRegistryCallback;
using id_t = WindowsRegistryFunction;

// Every args struct offers Before and After with the same shape, so Intercept handles each of them
// the same way. Before and After pass the same values; After adds the function's status.
struct create_args_t {
    id_t id;
    bstr_t subKey;
    // Null for RegCreateKeyA/W and whenever the caller passed no SECURITY_ATTRIBUTES; otherwise
    // the caller's own descriptor, not a copy.
    PSECURITY_DESCRIPTOR security;

    HRESULT Before(callback_t* c, const SRegistryKeyContext& k) const
    {
        return c->OnBeforeCreateKey(id, k.key, k.path.Get(), subKey.Get(), security);
    }
    HRESULT After(callback_t* c, const SRegistryKeyContext& k, LONG result) const
    {
        return c->OnAfterCreateKey(id, k.key, k.path.Get(), subKey.Get(), security, result);
    }
};

struct delete_key_args_t {
    id_t id;
    bstr_t subKey;
    // 1 for RegDeleteTree and 0 for every other delete-key detour, so the callbacks can tell a
    // whole-tree delete apart.
    DWORD tree;

    HRESULT Before(callback_t* c, const SRegistryKeyContext& k) const
    {
        return c->OnBeforeDeleteKey(id, k.key, k.path.Get(), subKey.Get(), tree);
    }
    HRESULT After(callback_t* c, const SRegistryKeyContext& k, LONG result) const
    {
        return c->OnAfterDeleteKey(id, k.key, k.path.Get(), subKey.Get(), tree, result);
    }
};

struct delete_value_args_t {
    id_t id;
    // Empty for RegDeleteValue, which names a value directly on the key; filled in for
    // RegDeleteKeyValue.
    bstr_t subKey;
    bstr_t valueName;

    HRESULT Before(callback_t* c, const SRegistryKeyContext& k) const
    {
        return c->OnBeforeDeleteValue(id, k.key, k.path.Get(), subKey.Get(), valueName.Get());
    }
    HRESULT After(callback_t* c, const SRegistryKeyContext& k, LONG result) const
    {
        return c->OnAfterDeleteValue(id, k.key, k.path.Get(), subKey.Get(), valueName.Get(), result);
    }
};

// The flush reports only the key and its path, as RegFlushKey takes no other argument.
struct flush_args_t {
    id_t id;

    HRESULT Before(callback_t* c, const SRegistryKeyContext& k) const
    {
        return c->OnBeforeFlushKey(id, k.key, k.path.Get());
    }
    HRESULT After(callback_t* c, const SRegistryKeyContext& k, LONG result) const
    {
        return c->OnAfterFlushKey(id, k.key, k.path.Get(), result);
    }
};

struct rename_args_t {
    id_t id;
    bstr_t subKey;
    bstr_t newName;

    HRESULT Before(callback_t* c, const SRegistryKeyContext& k) const
    {
        return c->OnBeforeRenameKey(id, k.key, k.path.Get(), subKey.Get(), newName.Get());
    }
    HRESULT After(callback_t* c, const SRegistryKeyContext& k, LONG result) const
    {
        return c->OnAfterRenameKey(id, k.key, k.path.Get(), subKey.Get(), newName.Get(), result);
    }
};

// subKey is empty for RegSetValueEx, and valueName is empty for RegSetValue. RegSetKeyValue fills
// in both.
struct set_value_args_t {
    id_t id;
    bstr_t subKey;
    bstr_t valueName;
    DWORD type;
    // This is the caller's buffer and is not copied. It may be read only while the callback runs,
    // and size is passed exactly as the caller gave it.
    const void* data;
    DWORD size;

    HRESULT Before(callback_t* c, const SRegistryKeyContext& k) const
    {
        return c->OnBeforeSetValue(id, k.key, k.path.Get(), subKey.Get(), valueName.Get(), type, data, size);
    }
    HRESULT After(callback_t* c, const SRegistryKeyContext& k, LONG result) const
    {
        return c->OnAfterSetValue(id, k.key, k.path.Get(), subKey.Get(), valueName.Get(), type, data, size, result);
    }
};

struct security_args_t {
    id_t id;
    // Either the caller's descriptor from RegSetKeySecurity, or the one DetourSetSecurityInfo
    // builds for the length of the call.
    PSECURITY_DESCRIPTOR security;

    HRESULT Before(callback_t* c, const SRegistryKeyContext& k) const
    {
        return c->OnBeforeSetKeySecurity(id, k.key, k.path.Get(), security);
    }
    HRESULT After(callback_t* c, const SRegistryKeyContext& k, LONG result) const
    {
        return c->OnAfterSetKeySecurity(id, k.key, k.path.Get(), security, result);
    }
};

// ---- One intercepted call ---------------------------------------------------

void LogDetourFailure(const std::exception& failure) noexcept
{
    // Logging may itself throw, and the registry may be written by the log's receiver. Anything it
    // throws is dropped because nothing may leave a detour.
    try {
        CLibraryLog::Instance().Error(failure);
    } catch (...) {
    }
}

// The key context and the snapshot, taken together under the callback mutex;
// the snapshot's references are given back outside it.
class call_context_t {
public:
    explicit call_context_t(HKEY key)
    {
        // The native path lookup and the snapshot share one hold of the mutex. CopyCallbacks reads
        // the entry list without locking, so it must be called only with this mutex held.
        const std::lock_guard<std::mutex> hold(CWindowsRegistryHandler::CallbackMutex());
        // key_ is filled before the snapshot is taken. If the path or its copy throws, no
        // references have been taken yet.
        key_.emplace(SRegistryKeyContext{key, ToBstr(Registry::GetNativeKeyPath(key).c_str())});
        snapshot_ = CWindowsRegistryHandler::CopyCallbacks();
    }
    // This runs after the lock is gone, because a host Release may write the registry and so enter
    // a detour that takes the mutex.
    ~call_context_t() { CWindowsRegistryHandler::ReleaseCallbacks(snapshot_); }
    call_context_t(const call_context_t&) = delete;
    call_context_t& operator=(const call_context_t&) = delete;

    // Callbacks run in snapshot order. InvokeCallback logs and rethrows, so the first failing
    // callback stops the rest of the pass.
    template <typename Method>
    void Invoke(Method&& method) const
    {
        const SRegistryKeyContext& key = *key_;
        CWindowsRegistryHandler::InvokeCallbacks(snapshot_, [&](IWindowsRegistryCallback* callback) {
            return method(callback, key);
        });
    }

private:
    // Optional so that it can be built while the mutex is held rather than default-built first.
    std::optional<SRegistryKeyContext> key_;
    registry_callback_snapshot_t snapshot_;
};

// Each registry detour and the registry case of SetSecurityInfo end here. The function always runs
// exactly once through call, and its result is returned as the function gave it.
template <typename Call, typename MakeArgs>
auto Intercept(HKEY key, Call&& call, MakeArgs&& makeArgs) noexcept -> decltype(call())
{
    // This must be read before anything else, since the scope's TLS calls and the callbacks all
    // change the last error.
    const DWORD callerError = ::GetLastError();
    const detour_scope_t scope;
    // The thread is inside an intercepted function, so this call was made by that function. It is
    // part of the call already being reported, and it runs with no callbacks.
    if (detour_scope_t::InsideFunction()) {
        ::SetLastError(callerError);
        return call();
    }
    // These are optional so they can be built inside the try below, and so that the context can be
    // ended early at a chosen point.
    std::optional<call_context_t> context;
    std::optional<decltype(makeArgs())> args;
    try {
        // If makeArgs throws after this, returning destroys the context, which gives back the
        // snapshot's references.
        context.emplace(key);
        args.emplace(makeArgs());
    } catch (const std::exception& e) {
        LogDetourFailure(e);
        // When the context or the arguments cannot be built, no callback hears of the call, but
        // the function still runs with the caller's last error.
        return CallThrough(call, callerError);
    } catch (...) {
        return CallThrough(call, callerError);
    }
    try {
        // A failing before-callback cancels only the reporting: the function still runs, and no
        // after-callback is called.
        context->Invoke([&](callback_t* c, const SRegistryKeyContext& k) { return args->Before(c, k); });
    } catch (...) {
        // The failing callback has been logged with its cookie.
        return CallThrough(call, callerError);
    }
    const auto result = CallThrough(call, callerError);
    // The function's last error is taken at once, because the after-callbacks and the releases
    // that follow may change it.
    const DWORD error = ::GetLastError();
    try {
        // The status is cast to LONG so that DetourSetSecurityInfo's DWORD result fits the same
        // callbacks. Failures here were already logged by InvokeCallback and are ignored.
        context->Invoke(
            [&](callback_t* c, const SRegistryKeyContext& k) { return args->After(c, k, static_cast<LONG>(result)); });
    } catch (...) {
    }
    // The host's Release calls happen here, before the function's last error is put back, so
    // nothing they do can reach the caller.
    context.reset();
    ::SetLastError(error);
    return result;
}

// ---- The detours ---------------------------------------------------------------

template <typename F>
F Original(const std::atomic<void*>& slot)
{
    // The slot is read atomically on each call and cast to the detour's own function type.
    return reinterpret_cast<F>(slot.load());
}

// Each detour begins with this, so original and its guard exist before any other work and last
// until the detour returns. Token pasting picks the slot g_ followed by the function name.
#define ZORVO_ORIGINAL(name, type)                  \
    const auto original = Original<type>(g_##name); \
    minhook::detour_guard_t guard(original)

using RegCreateKeyA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR, PHKEY);
using RegCreateKeyW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, PHKEY);
using RegCreateKeyExA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                                           LPDWORD);
using RegCreateKeyExW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                                           LPDWORD);
using RegCreateKeyTransactedA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                                                   PHKEY, LPDWORD, HANDLE, PVOID);
using RegCreateKeyTransactedW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                                                   PHKEY, LPDWORD, HANDLE, PVOID);
using RegDeleteKeyA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR);
using RegDeleteKeyW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR);
using RegDeleteKeyExA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR, REGSAM, DWORD);
using RegDeleteKeyExW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
using RegDeleteKeyTransactedA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR, REGSAM, DWORD, HANDLE, PVOID);
using RegDeleteKeyTransactedW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD, HANDLE, PVOID);
using RegDeleteTreeA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR);
using RegDeleteTreeW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR);
using RegDeleteValueA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR);
using RegDeleteValueW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR);
using RegDeleteKeyValueA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR, LPCSTR);
using RegDeleteKeyValueW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR);
using RegFlushKey_t = LSTATUS(WINAPI*)(HKEY);
using RegRenameKey_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR);
using RegSetValueA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR, DWORD, LPCSTR, DWORD);
using RegSetValueW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, LPCWSTR, DWORD);
using RegSetValueExA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
using RegSetValueExW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
using RegSetKeyValueA_t = LSTATUS(WINAPI*)(HKEY, LPCSTR, LPCSTR, DWORD, LPCVOID, DWORD);
using RegSetKeyValueW_t = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPCVOID, DWORD);
using RegSetKeySecurity_t = LSTATUS(WINAPI*)(HKEY, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
using SetSecurityInfo_t = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);

// There is one slot per intercepted function, paired with its detour in InterceptedFunctions. Each
// stays null until written through that table.
std::atomic<void*> g_RegCreateKeyA, g_RegCreateKeyW, g_RegCreateKeyExA, g_RegCreateKeyExW, g_RegCreateKeyTransactedA,
    g_RegCreateKeyTransactedW, g_RegDeleteKeyA, g_RegDeleteKeyW, g_RegDeleteKeyExA, g_RegDeleteKeyExW,
    g_RegDeleteKeyTransactedA, g_RegDeleteKeyTransactedW, g_RegDeleteTreeA, g_RegDeleteTreeW, g_RegDeleteValueA,
    g_RegDeleteValueW, g_RegDeleteKeyValueA, g_RegDeleteKeyValueW, g_RegFlushKey, g_RegRenameKey, g_RegSetValueA,
    g_RegSetValueW, g_RegSetValueExA, g_RegSetValueExW, g_RegSetKeyValueA, g_RegSetKeyValueW, g_RegSetKeySecurity,
    g_SetSecurityInfo;

// A caller may pass no SECURITY_ATTRIBUTES; the callbacks then see a null descriptor.
PSECURITY_DESCRIPTOR DescriptorOf(const SECURITY_ATTRIBUTES* attributes)
{
    return attributes ? attributes->lpSecurityDescriptor : nullptr;
}

LSTATUS WINAPI DetourRegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    ZORVO_ORIGINAL(RegCreateKeyA, RegCreateKeyA_t);
    return Intercept(
        key, [&] { return original(key, subKey, result); },
        [&] {
            // RegCreateKeyA takes no security argument, so the descriptor reported is null.
            return create_args_t{RegCreateKeyA_Id, ToBstr(subKey), nullptr};
        });
}

LSTATUS WINAPI DetourRegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result)
{
    ZORVO_ORIGINAL(RegCreateKeyW, RegCreateKeyW_t);
    return Intercept(
        key, [&] { return original(key, subKey, result); },
        [&] {
            return create_args_t{RegCreateKeyW_Id, ToBstr(subKey), nullptr};
        });
}

LSTATUS WINAPI DetourRegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                     REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    ZORVO_ORIGINAL(RegCreateKeyExA, RegCreateKeyExA_t);
    return Intercept(
        key, [&] { return original(key, subKey, reserved, keyClass, options, access, security, result, disposition); },
        [&] {
            // The reported descriptor comes from the caller's SECURITY_ATTRIBUTES, or is null when
            // none were given.
            return create_args_t{RegCreateKeyExA_Id, ToBstr(subKey), DescriptorOf(security)};
        });
}

LSTATUS WINAPI DetourRegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                     REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    ZORVO_ORIGINAL(RegCreateKeyExW, RegCreateKeyExW_t);
    return Intercept(
        key, [&] { return original(key, subKey, reserved, keyClass, options, access, security, result, disposition); },
        [&] {
            return create_args_t{RegCreateKeyExW_Id, ToBstr(subKey), DescriptorOf(security)};
        });
}

LSTATUS WINAPI DetourRegCreateKeyTransactedA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                             REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                             LPDWORD disposition, HANDLE transaction, PVOID extended)
{
    ZORVO_ORIGINAL(RegCreateKeyTransactedA, RegCreateKeyTransactedA_t);
    return Intercept(
        key,
        [&] {
            // The transaction and extended parameters go to the function unchanged. The callbacks
            // are not told about them.
            return original(key, subKey, reserved, keyClass, options, access, security, result, disposition,
                            transaction, extended);
        },
        [&] {
            return create_args_t{RegCreateKeyTransactedA_Id, ToBstr(subKey), DescriptorOf(security)};
        });
}

LSTATUS WINAPI DetourRegCreateKeyTransactedW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                             REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                             LPDWORD disposition, HANDLE transaction, PVOID extended)
{
    ZORVO_ORIGINAL(RegCreateKeyTransactedW, RegCreateKeyTransactedW_t);
    return Intercept(
        key,
        [&] {
            return original(key, subKey, reserved, keyClass, options, access, security, result, disposition,
                            transaction, extended);
        },
        [&] {
            return create_args_t{RegCreateKeyTransactedW_Id, ToBstr(subKey), DescriptorOf(security)};
        });
}

LSTATUS WINAPI DetourRegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    ZORVO_ORIGINAL(RegDeleteKeyA, RegDeleteKeyA_t);
    return Intercept(
        key, [&] { return original(key, subKey); },
        [&] {
            // 0 marks a single-key delete. The registry view and reserved arguments are passed
            // through but not reported.
            return delete_key_args_t{RegDeleteKeyA_Id, ToBstr(subKey), 0};
        });
}

LSTATUS WINAPI DetourRegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    ZORVO_ORIGINAL(RegDeleteKeyW, RegDeleteKeyW_t);
    return Intercept(
        key, [&] { return original(key, subKey); },
        [&] {
            return delete_key_args_t{RegDeleteKeyW_Id, ToBstr(subKey), 0};
        });
}

LSTATUS WINAPI DetourRegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved)
{
    ZORVO_ORIGINAL(RegDeleteKeyExA, RegDeleteKeyExA_t);
    return Intercept(
        key, [&] { return original(key, subKey, view, reserved); },
        [&] {
            return delete_key_args_t{RegDeleteKeyExA_Id, ToBstr(subKey), 0};
        });
}

LSTATUS WINAPI DetourRegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved)
{
    ZORVO_ORIGINAL(RegDeleteKeyExW, RegDeleteKeyExW_t);
    return Intercept(
        key, [&] { return original(key, subKey, view, reserved); },
        [&] {
            return delete_key_args_t{RegDeleteKeyExW_Id, ToBstr(subKey), 0};
        });
}

LSTATUS WINAPI DetourRegDeleteKeyTransactedA(HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved, HANDLE transaction,
                                             PVOID extended)
{
    ZORVO_ORIGINAL(RegDeleteKeyTransactedA, RegDeleteKeyTransactedA_t);
    return Intercept(
        key, [&] { return original(key, subKey, view, reserved, transaction, extended); },
        [&] {
            return delete_key_args_t{RegDeleteKeyTransactedA_Id, ToBstr(subKey), 0};
        });
}

LSTATUS WINAPI DetourRegDeleteKeyTransactedW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved, HANDLE transaction,
                                             PVOID extended)
{
    ZORVO_ORIGINAL(RegDeleteKeyTransactedW, RegDeleteKeyTransactedW_t);
    return Intercept(
        key, [&] { return original(key, subKey, view, reserved, transaction, extended); },
        [&] {
            return delete_key_args_t{RegDeleteKeyTransactedW_Id, ToBstr(subKey), 0};
        });
}

LSTATUS WINAPI DetourRegDeleteTreeA(HKEY key, LPCSTR subKey)
{
    ZORVO_ORIGINAL(RegDeleteTreeA, RegDeleteTreeA_t);
    return Intercept(
        key, [&] { return original(key, subKey); },
        [&] {
            // 1 marks a delete of the whole tree below the subkey, which sets this call apart from
            // RegDeleteKey for the callbacks.
            return delete_key_args_t{RegDeleteTreeA_Id, ToBstr(subKey), 1};
        });
}

LSTATUS WINAPI DetourRegDeleteTreeW(HKEY key, LPCWSTR subKey)
{
    ZORVO_ORIGINAL(RegDeleteTreeW, RegDeleteTreeW_t);
    return Intercept(
        key, [&] { return original(key, subKey); },
        [&] {
            return delete_key_args_t{RegDeleteTreeW_Id, ToBstr(subKey), 1};
        });
}

LSTATUS WINAPI DetourRegDeleteValueA(HKEY key, LPCSTR valueName)
{
    ZORVO_ORIGINAL(RegDeleteValueA, RegDeleteValueA_t);
    return Intercept(
        key, [&] { return original(key, valueName); },
        [&] {
            // RegDeleteValue has no subkey, so an empty one is reported together with the value
            // name.
            return delete_value_args_t{RegDeleteValueA_Id, bstr_t(), ToBstr(valueName)};
        });
}

LSTATUS WINAPI DetourRegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    ZORVO_ORIGINAL(RegDeleteValueW, RegDeleteValueW_t);
    return Intercept(
        key, [&] { return original(key, valueName); },
        [&] {
            return delete_value_args_t{RegDeleteValueW_Id, bstr_t(), ToBstr(valueName)};
        });
}

LSTATUS WINAPI DetourRegDeleteKeyValueA(HKEY key, LPCSTR subKey, LPCSTR valueName)
{
    ZORVO_ORIGINAL(RegDeleteKeyValueA, RegDeleteKeyValueA_t);
    return Intercept(
        key, [&] { return original(key, subKey, valueName); },
        [&] {
            return delete_value_args_t{RegDeleteKeyValueA_Id, ToBstr(subKey), ToBstr(valueName)};
        });
}

LSTATUS WINAPI DetourRegDeleteKeyValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName)
{
    ZORVO_ORIGINAL(RegDeleteKeyValueW, RegDeleteKeyValueW_t);
    return Intercept(
        key, [&] { return original(key, subKey, valueName); },
        [&] {
            return delete_value_args_t{RegDeleteKeyValueW_Id, ToBstr(subKey), ToBstr(valueName)};
        });
}

LSTATUS WINAPI DetourRegFlushKey(HKEY key)
{
    ZORVO_ORIGINAL(RegFlushKey, RegFlushKey_t);
    // The flush carries no name, so the only argument to report beyond the key is the function id.
    return Intercept(
        key, [&] { return original(key); }, [&] { return flush_args_t{RegFlushKey_Id}; });
}

LSTATUS WINAPI DetourRegRenameKey(HKEY key, LPCWSTR subKey, LPCWSTR newName)
{
    ZORVO_ORIGINAL(RegRenameKey, RegRenameKey_t);
    return Intercept(
        key, [&] { return original(key, subKey, newName); },
        [&] {
            // RegRenameKey exists only in a wide form, so no ANSI conversion happens here.
            return rename_args_t{RegRenameKey_Id, ToBstr(subKey), ToBstr(newName)};
        });
}

LSTATUS WINAPI DetourRegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD size)
{
    ZORVO_ORIGINAL(RegSetValueA, RegSetValueA_t);
    // RegSetValue writes a key's default value, so no value name is reported. The data pointer and
    // size are passed on as given.
    return Intercept(
        key, [&] { return original(key, subKey, type, data, size); },
        [&] { return set_value_args_t{RegSetValueA_Id, ToBstr(subKey), bstr_t(), type, data, size}; });
}

LSTATUS WINAPI DetourRegSetValueW(HKEY key, LPCWSTR subKey, DWORD type, LPCWSTR data, DWORD size)
{
    ZORVO_ORIGINAL(RegSetValueW, RegSetValueW_t);
    return Intercept(
        key, [&] { return original(key, subKey, type, data, size); },
        [&] { return set_value_args_t{RegSetValueW_Id, ToBstr(subKey), bstr_t(), type, data, size}; });
}

LSTATUS WINAPI DetourRegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                    DWORD size)
{
    ZORVO_ORIGINAL(RegSetValueExA, RegSetValueExA_t);
    // RegSetValueEx writes to the key itself, so the subkey is empty. reserved goes only to the
    // function.
    return Intercept(
        key, [&] { return original(key, valueName, reserved, type, data, size); },
        [&] { return set_value_args_t{RegSetValueExA_Id, bstr_t(), ToBstr(valueName), type, data, size}; });
}

LSTATUS WINAPI DetourRegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                    DWORD size)
{
    ZORVO_ORIGINAL(RegSetValueExW, RegSetValueExW_t);
    return Intercept(
        key, [&] { return original(key, valueName, reserved, type, data, size); },
        [&] { return set_value_args_t{RegSetValueExW_Id, bstr_t(), ToBstr(valueName), type, data, size}; });
}

LSTATUS WINAPI DetourRegSetKeyValueA(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD type, LPCVOID data, DWORD size)
{
    ZORVO_ORIGINAL(RegSetKeyValueA, RegSetKeyValueA_t);
    return Intercept(
        key, [&] { return original(key, subKey, valueName, type, data, size); },
        [&] { return set_value_args_t{RegSetKeyValueA_Id, ToBstr(subKey), ToBstr(valueName), type, data, size}; });
}

LSTATUS WINAPI DetourRegSetKeyValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD type, LPCVOID data, DWORD size)
{
    ZORVO_ORIGINAL(RegSetKeyValueW, RegSetKeyValueW_t);
    return Intercept(
        key, [&] { return original(key, subKey, valueName, type, data, size); },
        [&] { return set_value_args_t{RegSetKeyValueW_Id, ToBstr(subKey), ToBstr(valueName), type, data, size}; });
}

LSTATUS WINAPI DetourRegSetKeySecurity(HKEY key, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR security)
{
    ZORVO_ORIGINAL(RegSetKeySecurity, RegSetKeySecurity_t);
    return Intercept(
        key, [&] { return original(key, parts, security); },
        [&] {
            // The caller's SECURITY_INFORMATION is passed to the function but not reported. The
            // callbacks get only the descriptor.
            return security_args_t{RegSetKeySecurity_Id, security};
        });
}

// The descriptor the callbacks see for SetSecurityInfo: the parts the caller
// asked to set and gave.
void BuildSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION parts, PSID owner, PSID group,
                             PACL dacl, PACL sacl)
{
    // The result is an absolute descriptor. It points at the caller's own SIDs and ACLs rather
    // than at copies, so it is valid only while the caller's arguments are.
    if (!::InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION))
        throw exc::win_sys_exc_t("Failed to initialize new security descriptor", ::GetLastError());
    // A part that is requested but given as null is left unset, and the same holds for each part
    // below.
    if ((parts & OWNER_SECURITY_INFORMATION) && owner && !::SetSecurityDescriptorOwner(descriptor, owner, FALSE))
        throw exc::win_sys_exc_t("Failed to set owner for security descriptor.", ::GetLastError());
    if ((parts & GROUP_SECURITY_INFORMATION) && group && !::SetSecurityDescriptorGroup(descriptor, group, FALSE))
        throw exc::win_sys_exc_t("Failed to set group for security descriptor.", ::GetLastError());
    // The DACL is marked as present and not defaulted. The SACL below is set the same way.
    if ((parts & DACL_SECURITY_INFORMATION) && dacl && !::SetSecurityDescriptorDacl(descriptor, TRUE, dacl, FALSE))
        throw exc::win_sys_exc_t("Failed to set DACL for security descriptor.", ::GetLastError());
    if ((parts & SACL_SECURITY_INFORMATION) && sacl && !::SetSecurityDescriptorSacl(descriptor, TRUE, sacl, FALSE))
        throw exc::win_sys_exc_t("Failed to set SACL for security descriptor.", ::GetLastError());
}

// SetSecurityInfo works on any kind of object, so only a registry key handle is reported. It goes
// through the same Intercept path as RegSetKeySecurity and under the same id.
DWORD WINAPI DetourSetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID owner,
                                   PSID group, PACL dacl, PACL sacl)
{
    ZORVO_ORIGINAL(SetSecurityInfo, SetSecurityInfo_t);
    const DWORD callerError = ::GetLastError();
    // The scope is taken before the type check, so even a call for another object type counts in
    // g_inFlight while it runs.
    const detour_scope_t scope;
    const auto call = [&] { return original(handle, type, parts, owner, group, dacl, sacl); };
    // The scope restored the caller's last error, so other object types run unchanged and are
    // never reported.
    if (type != SE_REGISTRY_KEY)
        return call();
    // The descriptor is zero-filled. It is a local here, so it outlives the Intercept call below
    // and is freed only after the after-callbacks.
    util::LocalMemory descriptor(::LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH));
    try {
        if (!descriptor.Get())
            throw exc::win_sys_exc_t("Failed to allocate security descriptor.", ::GetLastError());
        BuildSecurityDescriptor(descriptor.Get(), parts, owner, group, dacl, sacl);
    } catch (const std::exception& e) {
        LogDetourFailure(e);
        // If building the descriptor fails, the function still runs once with the caller's last
        // error, and no callback is called.
        return CallThrough(call, callerError);
    }
    ::SetLastError(callerError);
    // Intercept reads the last error at its start, which is why the caller's value is restored
    // just above. Intercept also opens a second detour scope on top of this one.
    return Intercept(static_cast<HKEY>(handle), call, [&] {
        return security_args_t{RegSetKeySecurity_Id, descriptor.Get()};
    });
}

#undef ZORVO_ORIGINAL

// This gives the table a plain address for each detour, whatever the detour's signature.
template <typename F>
void* DetourAddress(F function)
{
    return reinterpret_cast<void*>(function);
}

}  // namespace

// The table is built once, on first use. Each entry pairs a function's name with its detour and
// with the slot that detour reads its original from.
const std::vector<intercepted_function_t>& InterceptedFunctions()
{
    static const std::vector<intercepted_function_t> functions = {
        {"RegCreateKeyA", DetourAddress(&DetourRegCreateKeyA), &g_RegCreateKeyA},
        {"RegCreateKeyW", DetourAddress(&DetourRegCreateKeyW), &g_RegCreateKeyW},
        {"RegCreateKeyExA", DetourAddress(&DetourRegCreateKeyExA), &g_RegCreateKeyExA},
        {"RegCreateKeyExW", DetourAddress(&DetourRegCreateKeyExW), &g_RegCreateKeyExW},
        {"RegCreateKeyTransactedA", DetourAddress(&DetourRegCreateKeyTransactedA), &g_RegCreateKeyTransactedA},
        {"RegCreateKeyTransactedW", DetourAddress(&DetourRegCreateKeyTransactedW), &g_RegCreateKeyTransactedW},
        {"RegDeleteKeyA", DetourAddress(&DetourRegDeleteKeyA), &g_RegDeleteKeyA},
        {"RegDeleteKeyW", DetourAddress(&DetourRegDeleteKeyW), &g_RegDeleteKeyW},
        {"RegDeleteKeyExA", DetourAddress(&DetourRegDeleteKeyExA), &g_RegDeleteKeyExA},
        {"RegDeleteKeyExW", DetourAddress(&DetourRegDeleteKeyExW), &g_RegDeleteKeyExW},
        {"RegDeleteKeyTransactedA", DetourAddress(&DetourRegDeleteKeyTransactedA), &g_RegDeleteKeyTransactedA},
        {"RegDeleteKeyTransactedW", DetourAddress(&DetourRegDeleteKeyTransactedW), &g_RegDeleteKeyTransactedW},
        {"RegDeleteTreeA", DetourAddress(&DetourRegDeleteTreeA), &g_RegDeleteTreeA},
        {"RegDeleteTreeW", DetourAddress(&DetourRegDeleteTreeW), &g_RegDeleteTreeW},
        {"RegDeleteValueA", DetourAddress(&DetourRegDeleteValueA), &g_RegDeleteValueA},
        {"RegDeleteValueW", DetourAddress(&DetourRegDeleteValueW), &g_RegDeleteValueW},
        {"RegDeleteKeyValueA", DetourAddress(&DetourRegDeleteKeyValueA), &g_RegDeleteKeyValueA},
        {"RegDeleteKeyValueW", DetourAddress(&DetourRegDeleteKeyValueW), &g_RegDeleteKeyValueW},
        {"RegFlushKey", DetourAddress(&DetourRegFlushKey), &g_RegFlushKey},
        {"RegRenameKey", DetourAddress(&DetourRegRenameKey), &g_RegRenameKey},
        {"RegSetValueA", DetourAddress(&DetourRegSetValueA), &g_RegSetValueA},
        {"RegSetValueW", DetourAddress(&DetourRegSetValueW), &g_RegSetValueW},
        {"RegSetValueExA", DetourAddress(&DetourRegSetValueExA), &g_RegSetValueExA},
        {"RegSetValueExW", DetourAddress(&DetourRegSetValueExW), &g_RegSetValueExW},
        {"RegSetKeyValueA", DetourAddress(&DetourRegSetKeyValueA), &g_RegSetKeyValueA},
        {"RegSetKeyValueW", DetourAddress(&DetourRegSetKeyValueW), &g_RegSetKeyValueW},
        {"RegSetKeySecurity", DetourAddress(&DetourRegSetKeySecurity), &g_RegSetKeySecurity},
        {"SetSecurityInfo", DetourAddress(&DetourSetSecurityInfo), &g_SetSecurityInfo},
    };
    // The vector lives until the process ends, so the references handed out stay valid.
    return functions;
}

// The caller's own detours are left out of the wait. A callback running inside a detour can
// therefore call this without waiting on itself.
bool WaitForDetours(DWORD milliseconds)
{
    // For example, a thread value of 5 gives own = 2, so the wait ends once g_inFlight is 2 or
    // less.
    const long own = static_cast<long>(ThreadState().Get() / kOneDetour);
    // GetTickCount64 does not wrap in practice, so the deadline compare is plain. With 0
    // milliseconds the count is checked once, and false is returned if detours are still running.
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    for (;;) {
        // The count is polled every 5 ms rather than signalled. It returns false when the deadline
        // passes with detours from other threads still running.
        if (g_inFlight.load() <= own)
            return true;
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(5);
    }
}

}  // namespace detail
}  // namespace Windows
