// Stand-ins for system functions that Wine lacks and the converter hooks.
// They carry the hot-patch prologue that Windows functions have, so they can
// be hooked like the real ones.

#include <windows.h>

namespace {

constexpr LONG kStatusSuccess = 0;
constexpr LONG kStatusInvalidParameter = static_cast<LONG>(0xC000000D);
constexpr LONG kStatusInsufficientResources = static_cast<LONG>(0xC000009A);

// A transaction that nothing can commit: a fresh unnamed event, so the caller
// gets a real handle that CloseHandle accepts.
LONG NewTransactionHandle(HANDLE* handle)
{
    if (!handle)
        return kStatusInvalidParameter;
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return kStatusInsufficientResources;
    *handle = event;
    return kStatusSuccess;
}

}  // namespace

extern "C" {

__attribute__((ms_hook_prologue, noinline)) LONG StubNtCreateRegistryTransaction(HANDLE* handle, ACCESS_MASK /*access*/,
                                                                                 void* /*attributes*/,
                                                                                 ULONG /*options*/)
{
    return NewTransactionHandle(handle);
}

__attribute__((ms_hook_prologue, noinline)) LONG StubNtCreateTransaction(
    HANDLE* handle, ACCESS_MASK /*access*/, void* /*attributes*/, GUID* /*unitOfWork*/, HANDLE /*manager*/,
    ULONG /*options*/, ULONG /*isolationLevel*/, ULONG /*isolationFlags*/, LARGE_INTEGER* /*timeout*/,
    void* /*description*/)
{
    return NewTransactionHandle(handle);
}

// Wine's other transacted registry functions answer "not implemented" too.
__attribute__((ms_hook_prologue, noinline)) LONG StubRegDeleteKeyTransactedA(HKEY /*key*/, const char* /*subKey*/,
                                                                             REGSAM /*view*/, DWORD /*reserved*/,
                                                                             HANDLE /*transaction*/, void* /*extended*/)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

__attribute__((ms_hook_prologue, noinline)) LONG StubRegDeleteKeyTransactedW(HKEY /*key*/, const wchar_t* /*subKey*/,
                                                                             REGSAM /*view*/, DWORD /*reserved*/,
                                                                             HANDLE /*transaction*/, void* /*extended*/)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}
}
