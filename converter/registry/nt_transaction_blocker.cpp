/*
 * Installs detours on ntdll's two transaction-creating functions and refuses them to one thread.
 * The constructor creates both hooks and stores their trampolines in process-wide atomics that the
 * static detours read. It then enables the hooks and only afterwards records the calling thread's
 * id. The destructor clears the id before the hooks go. Each detour compares the current thread
 * with the recorded id and otherwise forwards the call to the trampoline.
 */
#include "converter/registry/nt_transaction_blocker.h"

#include "converter/common/library_log.h"
#include "converter/registry/api_hooker.h"
#include "framework/format/format.h"
#include "platform/minhook/detour_guard.h"
#include "platform/system_modules.h"

#include <atomic>

namespace Common {

namespace {

constexpr LONG kStatusNotSupported = static_cast<LONG>(0xC00000BB);
constexpr const char* kModule = "ntdll.dll";

using NtCreateRegistryTransactionFn = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, void*, ULONG);
using NtCreateTransactionFn = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, void*, GUID*, HANDLE, ULONG, ULONG, ULONG,
                                            LARGE_INTEGER*, void*);

// 0 means that no thread is blocked; the blocker writes its creator's id here.
std::atomic<DWORD> g_blockedThread{0};
std::atomic<NtCreateRegistryTransactionFn> g_originalNtCreateRegistryTransaction{nullptr};
std::atomic<NtCreateTransactionFn> g_originalNtCreateTransaction{nullptr};

bool IsBlocked()
{
    return g_blockedThread.load() == ::GetCurrentThreadId();
}

std::shared_ptr<APIHook> MakeHook(const char* function, void* detour)
{
    CLibraryLog::Instance().Detail(strings::Format("[WinApi] Hooking [%1!%2] function call", kModule, function));
    return std::make_shared<APIHook>(platform::SystemModuleList(kModule), function, detour);
}

}  // namespace

CNtTransactionBlocker::CNtTransactionBlocker()
{
    // The engine must be initialised before any hook is created.
    CApiHooker::Instance();
    registryTransactionHook_ =
        MakeHook("NtCreateRegistryTransaction", reinterpret_cast<void*>(&DetourNtCreateRegistryTransaction));
    // The trampoline is stored before Enable, so once a detour can run, it finds the original
    // function already set.
    g_originalNtCreateRegistryTransaction =
        reinterpret_cast<NtCreateRegistryTransactionFn>(registryTransactionHook_->GetTrampoline());
    transactionHook_ = MakeHook("NtCreateTransaction", reinterpret_cast<void*>(&DetourNtCreateTransaction));
    g_originalNtCreateTransaction = reinterpret_cast<NtCreateTransactionFn>(transactionHook_->GetTrampoline());
    // A failure from here on removes both hooks as the members go.
    registryTransactionHook_->Enable();
    transactionHook_->Enable();
    // Set last, after both hooks are enabled, so no thread is refused while only one of them is
    // active.
    g_blockedThread.exchange(::GetCurrentThreadId());
}

CNtTransactionBlocker::~CNtTransactionBlocker()
{
    // Cleared before the hooks go, so calls that arrive while the hooks are being removed are
    // forwarded.
    g_blockedThread.exchange(0);
    transactionHook_.reset();
    registryTransactionHook_.reset();
}

LONG WINAPI CNtTransactionBlocker::DetourNtCreateRegistryTransaction(HANDLE* handle, ACCESS_MASK access,
                                                                     void* attributes, ULONG flags)
{
    // Read once into a local, so the guard and the forwarded call use the same pointer.
    const NtCreateRegistryTransactionFn original = g_originalNtCreateRegistryTransaction;
    minhook::detour_guard_t guard(original);
    // A refused call returns without touching handle or calling the original.
    if (IsBlocked())
        return kStatusNotSupported;
    return original(handle, access, attributes, flags);
}

LONG WINAPI CNtTransactionBlocker::DetourNtCreateTransaction(HANDLE* handle, ACCESS_MASK access, void* attributes,
                                                             GUID* unitOfWork, HANDLE manager, ULONG options,
                                                             ULONG isolationLevel, ULONG isolationFlags,
                                                             LARGE_INTEGER* timeout, void* description)
{
    const NtCreateTransactionFn original = g_originalNtCreateTransaction;
    minhook::detour_guard_t guard(original);
    if (IsBlocked())
        return kStatusNotSupported;
    return original(handle, access, attributes, unitOfWork, manager, options, isolationLevel, isolationFlags, timeout,
                    description);
}

}  // namespace Common
