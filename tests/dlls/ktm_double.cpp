// A recording double of the Kernel Transaction Manager and the transacted
// registry functions, for the real transaction branch where the system has
// neither (Wine). Each call is written to a journal with its transaction
// handle; registry work goes to the plain registry, so nothing is undone.
//
// A transaction handle is the write end of a pipe whose read end the double
// keeps: once every handle to the transaction is closed, the pipe is broken,
// and the double reports the end of the transaction, rolled back unless it was
// committed, as the transaction manager would end it.

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct transaction_t {
    HANDLE watch = nullptr;
    bool committed = false;
    bool rolledBack = false;
    bool closed = false;
};

std::mutex g_lock;
std::wstring g_journal;
std::map<HANDLE, transaction_t> g_transactions;
DWORD g_commitError = 0;

std::wstring HandleText(HANDLE handle)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%p", handle);
    return text;
}

void Note(const std::wstring& line)
{
    g_journal += line;
    g_journal += L'\n';
}

// The kernel's name of a key; the caller's HKEY value when it has none.
std::wstring KeyName(HKEY key)
{
    using query_key_t = NTSTATUS(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<query_key_t>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
    std::vector<unsigned char> buffer(4096);
    ULONG size = 0;
    const int keyNameInformation = 3;
    if (!query || query(key, keyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &size) != 0)
        return HandleText(key);
    ULONG length = 0;
    std::memcpy(&length, buffer.data(), sizeof(length));
    return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof(length)), length / sizeof(wchar_t));
}

// Ends the transactions whose last handle was closed since the last look.
void ObserveClosing()
{
    for (auto& entry : g_transactions) {
        transaction_t& transaction = entry.second;
        if (transaction.closed)
            continue;
        DWORD available = 0;
        if (::PeekNamedPipe(transaction.watch, nullptr, 0, nullptr, &available, nullptr) ||
            ::GetLastError() != ERROR_BROKEN_PIPE)
            continue;
        transaction.closed = true;
        ::CloseHandle(transaction.watch);
        if (transaction.committed || transaction.rolledBack) {
            Note(L"Closed " + HandleText(entry.first));
        } else {
            transaction.rolledBack = true;
            Note(L"Closed " + HandleText(entry.first) + L" uncommitted: rolled back");
        }
    }
}

// The transaction of an open handle, or null with the last error set.
transaction_t* Active(HANDLE handle)
{
    ObserveClosing();
    const auto found = g_transactions.find(handle);
    if (found == g_transactions.end() || found->second.closed) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (found->second.committed || found->second.rolledBack) {
        ::SetLastError(6701);  // ERROR_TRANSACTION_NOT_ACTIVE
        return nullptr;
    }
    return &found->second;
}

}  // namespace

extern "C" {

HANDLE WINAPI Double_CreateTransaction(SECURITY_ATTRIBUTES* attributes, GUID* unitOfWork, DWORD options,
                                       DWORD isolationLevel, DWORD isolationFlags, DWORD timeout, wchar_t* description)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    // A handle value comes back only after its transaction was closed: note
    // that end before the value is reused.
    ObserveClosing();
    HANDLE watch = nullptr;
    HANDLE handle = nullptr;
    if (!::CreatePipe(&watch, &handle, nullptr, 0))
        return INVALID_HANDLE_VALUE;
    g_transactions[handle] = transaction_t();
    g_transactions[handle].watch = watch;
    wchar_t arguments[96];
    std::swprintf(arguments, 96, L" attributes=%p unit=%p options=%lu isolation=%lu,%lu timeout=%lu", attributes,
                  unitOfWork, options, isolationLevel, isolationFlags, timeout);
    Note(L"CreateTransaction " + HandleText(handle) + arguments + L" description=" +
         (description ? description : L"(null)"));
    return handle;
}

BOOL WINAPI Double_CommitTransaction(HANDLE handle)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    Note(L"CommitTransaction " + HandleText(handle));
    transaction_t* transaction = Active(handle);
    if (!transaction)
        return FALSE;
    if (g_commitError) {
        ::SetLastError(g_commitError);
        return FALSE;
    }
    transaction->committed = true;
    return TRUE;
}

BOOL WINAPI Double_RollbackTransaction(HANDLE handle)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    Note(L"RollbackTransaction " + HandleText(handle));
    transaction_t* transaction = Active(handle);
    if (!transaction)
        return FALSE;
    transaction->rolledBack = true;
    return TRUE;
}

LSTATUS WINAPI Double_RegOpenKeyTransactedW(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access,
                                            HKEY* result, HANDLE handle, void* reserved)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    wchar_t arguments[64];
    std::swprintf(arguments, 64, L" options=%lu access=0x%08lx reserved=%p", options, access, reserved);
    Note(L"RegOpenKeyTransactedW " + HandleText(handle) + L" " + KeyName(parent) + L" [" +
         (subKey ? subKey : L"(null)") + L"]" + arguments);
    if (!Active(handle))
        return static_cast<LSTATUS>(::GetLastError());
    return ::RegOpenKeyExW(parent, subKey, options, access, result);
}

LSTATUS WINAPI Double_RegCreateKeyTransactedW(HKEY parent, const wchar_t* subKey, DWORD reserved, wchar_t* keyClass,
                                              DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security, HKEY* result,
                                              DWORD* disposition, HANDLE handle, void* extended)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    Note(L"RegCreateKeyTransactedW " + HandleText(handle) + L" " + KeyName(parent) + L" [" +
         (subKey ? subKey : L"(null)") + L"]");
    (void)extended;
    if (!Active(handle))
        return static_cast<LSTATUS>(::GetLastError());
    return ::RegCreateKeyExW(parent, subKey, reserved, keyClass, options, access, security, result, disposition);
}

// For the test: the journal so far, one call a line, with the transactions
// whose last handle was closed since. Returns the characters needed with the
// terminator; copies when `size` is enough.
std::size_t WINAPI KtmDouble_Journal(wchar_t* buffer, std::size_t size)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    ObserveClosing();
    if (buffer && size > g_journal.size())
        std::memcpy(buffer, g_journal.c_str(), (g_journal.size() + 1) * sizeof(wchar_t));
    return g_journal.size() + 1;
}

void WINAPI KtmDouble_Clear()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    ObserveClosing();
    g_journal.clear();
}

// Commits fail with `error` from now on; 0 lets them succeed again.
void WINAPI KtmDouble_FailCommits(DWORD error)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    g_commitError = error;
}

}  // extern "C"
