#pragma once
// While a blocker lives, ntdll's NtCreateRegistryTransaction and
// NtCreateTransaction fail with STATUS_NOT_SUPPORTED on the thread that made
// it, and run unchanged on every other thread. It keeps a library that is
// initialised inside the caller's transaction from opening one of its own.
// One blocker at a time: its owner's process-wide lock sees to that.

#include "converter/registry/api_hook.h"

#include <windows.h>

#include <memory>

namespace Common {

class CNtTransactionBlocker {
public:
    // Hooks both functions and blocks the calling thread. A hook that cannot
    // be made or enabled throws, leaving no hook and no thread blocked.
    CNtTransactionBlocker();
    // Unblocks, then removes the hooks. Never throws.
    ~CNtTransactionBlocker();

    CNtTransactionBlocker(const CNtTransactionBlocker&) = delete;
    CNtTransactionBlocker& operator=(const CNtTransactionBlocker&) = delete;

    static LONG WINAPI DetourNtCreateRegistryTransaction(HANDLE* handle, ACCESS_MASK access, void* attributes,
                                                         ULONG flags);
    static LONG WINAPI DetourNtCreateTransaction(HANDLE* handle, ACCESS_MASK access, void* attributes, GUID* unitOfWork,
                                                 HANDLE manager, ULONG options, ULONG isolationLevel,
                                                 ULONG isolationFlags, LARGE_INTEGER* timeout, void* description);

private:
    std::shared_ptr<APIHook> registryTransactionHook_;
    std::shared_ptr<APIHook> transactionHook_;
};

}  // namespace Common
