#pragma once
// Kernel transactions for registry work.
//
// Where the system has the Kernel Transaction Manager and RegOpenKeyTransactedW,
// both are bound at run time and used. Elsewhere (Wine exports no
// RegOpenKeyTransactedW, and its CreateTransaction hands out handle 1 with a
// commit that reports success) a transaction is emulated: an event handle
// stands for it, keys opened in it are bound to it, and the registry gate
// (registry_gate.h) journals the before-image of every change made through
// those keys, so that closing the transaction uncommitted puts it all back.
// The choice is made once per process, on the first call below.
//
// Keys and handles are closed by hand in this library: it lies below the
// framework (the framework links it), so the framework's owners are not used.

#include <windows.h>

namespace platform {
namespace ktm {

// ERROR_TRANSACTION_NOT_ACTIVE, which MinGW's headers lack.
const LSTATUS kTransactionNotActive = 6701;

// Asks for the emulation also where real transactions exist. It takes effect
// only before the choice is made; returns whether emulation is in force.
bool RequestEmulation();
bool IsEmulated();

// Takes CreateTransaction, CommitTransaction and RegOpenKeyTransactedW from
// `module` instead of ktmw32 and advapi32, so that tests can run the real
// branch against doubles where the system has neither. It takes effect only
// before the choice is made; returns whether the functions of `module` are in
// force.
bool BindFrom(HMODULE module);

// As CreateTransaction with no security attributes, no unit of work, options,
// isolation or time-out: a handle, or INVALID_HANDLE_VALUE with the thread's
// last error set.
HANDLE CreateTransaction(const wchar_t* description);

// As CommitTransaction: FALSE with the thread's last error set on failure.
BOOL CommitTransaction(HANDLE transaction);

// Closes a transaction handle; a transaction that was not committed is rolled
// back. The handle is closed in every case; FALSE with the thread's last error
// set when the close or, for an emulated transaction, an undo step failed
// (the remaining steps still ran).
BOOL CloseTransaction(HANDLE transaction);

// As RegOpenKeyTransactedW: keys opened or created below the result, through
// the registry gate, belong to the transaction too.
LSTATUS RegOpenKeyTransacted(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result,
                             HANDLE transaction);

}  // namespace ktm
}  // namespace platform
