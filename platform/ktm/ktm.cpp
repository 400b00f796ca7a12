/*
 * Chooses once per process between the system's transaction functions and the emulation, then
 * forwards each call of ktm.h to the chosen side. Bind looks up RegOpenKeyTransactedW and, only
 * when it is found, CreateTransaction and CommitTransaction, from the override module if BindFrom
 * set one; Binding caches the result in a function-local static. RequestEmulation and BindFrom
 * only set flags that Bind reads, so they count only before the first call that reaches Binding.
 */
#include "platform/ktm/ktm.h"

#include "platform/ktm/emulation.h"

#include <atomic>
#include <mutex>
#include <string>

namespace platform {
namespace ktm {
namespace {

using create_transaction_t = HANDLE(WINAPI*)(SECURITY_ATTRIBUTES* attributes, GUID* unitOfWork, DWORD options,
                                             DWORD isolationLevel, DWORD isolationFlags, DWORD timeout,
                                             wchar_t* description);
using commit_transaction_t = BOOL(WINAPI*)(HANDLE transaction);
using open_key_transacted_t = LSTATUS(WINAPI*)(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access,
                                               HKEY* result, HANDLE transaction, void* reserved);

struct binding_t {
    // Stays true unless all three functions are found and emulation was not requested.
    bool emulated = true;
    // The override module in force when the choice was made, or null.
    HMODULE source = nullptr;
    create_transaction_t create = nullptr;
    commit_transaction_t commit = nullptr;
    open_key_transacted_t openTransacted = nullptr;
};

// Read only by Bind, so changes after the choice have no effect.
std::atomic<bool> emulationRequested{false};
std::atomic<HMODULE> moduleOverride{nullptr};

// ktmw32 from the system folder only: a copy planted beside the host must
// never be loaded.
HMODULE LoadKtm()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // Zero is a failure, and MAX_PATH or more means the path did not fit, so no path is built.
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return ::LoadLibraryW((std::wstring(folder, length) + L"\\ktmw32.dll").c_str());
}

binding_t Bind()
{
    binding_t binding;
    const HMODULE override = moduleOverride.load();
    // Without an override, advapi32 is only looked up among loaded modules, never loaded here.
    if (const HMODULE advapi = override ? override : ::GetModuleHandleW(L"advapi32.dll"))
        binding.openTransacted = reinterpret_cast<open_key_transacted_t>(
            reinterpret_cast<void*>(::GetProcAddress(advapi, "RegOpenKeyTransactedW")));
    // With an override module, all three functions come from it.
    if (const HMODULE ktm = binding.openTransacted ? (override ? override : LoadKtm()) : nullptr) {
        binding.create =
            reinterpret_cast<create_transaction_t>(reinterpret_cast<void*>(::GetProcAddress(ktm, "CreateTransaction")));
        binding.commit =
            reinterpret_cast<commit_transaction_t>(reinterpret_cast<void*>(::GetProcAddress(ktm, "CommitTransaction")));
    }
    // One missing function picks the emulation for every call, so the two kinds of transaction are
    // never mixed.
    binding.emulated = emulationRequested.load() || !binding.openTransacted || !binding.create || !binding.commit;
    // Recorded even when null, so BindFrom(nullptr) before the choice reports whether the system
    // functions are in force.
    binding.source = override;
    return binding;
}

const binding_t& Binding()
{
    // Initialized once, thread-safely, on the first call.
    static const binding_t binding = Bind();
    return binding;
}

}  // namespace

bool RequestEmulation()
{
    emulationRequested = true;
    return IsEmulated();
}

bool BindFrom(HMODULE module)
{
    moduleOverride = module;
    const binding_t& binding = Binding();
    // After the choice this is false unless the same module was already in force.
    return !binding.emulated && binding.source == module;
}

bool IsEmulated()
{
    return Binding().emulated;
}

HANDLE CreateTransaction(const wchar_t* description)
{
    const binding_t& binding = Binding();
    if (binding.emulated)
        return detail::emulation_t::Instance().Create();
    // The API takes a non-const description, so it is copied into a writable string; null becomes
    // empty.
    std::wstring text(description ? description : L"");
    return binding.create(nullptr, nullptr, 0, 0, 0, 0, &text[0]);
}

BOOL CommitTransaction(HANDLE transaction)
{
    const binding_t& binding = Binding();
    if (binding.emulated)
        return detail::emulation_t::Instance().Commit(transaction);
    return binding.commit(transaction);
}

BOOL CloseTransaction(HANDLE transaction)
{
    if (Binding().emulated)
        return detail::emulation_t::Instance().Close(transaction);
    return ::CloseHandle(transaction);
}

LSTATUS RegOpenKeyTransacted(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result,
                             HANDLE transaction)
{
    const binding_t& binding = Binding();
    if (binding.emulated)
        return detail::emulation_t::Instance().OpenTransacted(parent, subKey, options, access, result, transaction);
    return binding.openTransacted(parent, subKey, options, access, result, transaction, nullptr);
}

}  // namespace ktm
}  // namespace platform
