/*
 * Binds four ntdll counted-string functions once per process into a shared CNtDll, and builds on
 * them. HashUnicodeString calls the bound hash function. CUnicodeString releases an owned buffer
 * through the bound free function when it ends. The module is freed when the last shared pointer
 * to the instance goes.
 */
#include "converter/registry/nt_dll.h"

#include "converter/common/library_log.h"
#include "converter/common/module_loader.h"
#include "converter/common/nt_status_exc.h"
#include "framework/exc/exc_base.h"
#include "framework/format/format.h"

#include <cwchar>
#include <mutex>

namespace Windows {

namespace {

constexpr const char* kLibraryName = "ntdll.dll";
constexpr ULONG kDefaultHashAlgorithm = 0;

template <typename T>
void Bind(const win::win_module_t& module, const char* name, T& function)
{
    function = reinterpret_cast<T>(reinterpret_cast<void*>(win::GetModuleProc(module, name)));
}

}  // namespace

std::shared_ptr<CNtDll> CNtDll::Instance()
{
    // Not a function-local initialiser alone: a failed first use must leave
    // the instance unset for the next one.
    static std::mutex lock;
    static std::shared_ptr<CNtDll> instance;
    const std::lock_guard<std::mutex> guard(lock);
    // Construction runs under the lock; if it throws, instance stays null and the next caller
    // retries.
    if (!instance)
        instance.reset(new CNtDll());
    return instance;
}

CNtDll::CNtDll() : name_(L"ntdll.dll"), module_(win::LoadModule(name_))
{
    CLibraryLog::Instance().Detail(strings::Format("[WinApi] Loading \"%1\" dynamic library", kLibraryName));
    Bind(module_, "RtlCreateUnicodeString", RtlCreateUnicodeString);
    Bind(module_, "RtlFreeUnicodeString", RtlFreeUnicodeString);
    Bind(module_, "RtlHashUnicodeString", RtlHashUnicodeString);
    Bind(module_, "RtlCompareUnicodeString", RtlCompareUnicodeString);
}

CNtDll::~CNtDll()
{
    CLibraryLog::Instance().Detail(strings::Format("[WinApi] Unloading \"%1\" dynamic library", kLibraryName));
    module_.Free();
}

std::uint32_t HashUnicodeString(const UNICODE_STRING* value)
{
    if (!value)
        throw exc::runtime_exc_t("Invalid %1 pointer.", "value");
    ULONG hash = 0;
    // A case-insensitive hash with algorithm 0. Any status other than 0 throws, positive ones
    // included.
    const LONG status = CNtDll::Instance()->RtlHashUnicodeString(value, TRUE, kDefaultHashAlgorithm, &hash);
    if (status != 0)
        throw exc::CNtStatusExc("Failed to hash unicode string.", status);
    return hash;
}

CUnicodeString::CUnicodeString(const UNICODE_STRING& value, bool borrowed) noexcept : value_(value), borrowed_(borrowed)
{
}

CUnicodeString CUnicodeString::Borrow(const wchar_t* text) noexcept
{
    UNICODE_STRING value{};
    if (text) {
        // Lengths are in bytes, and MaximumLength also counts the NUL: "abc" gives a Length of 6
        // and a MaximumLength of 8. A null text leaves every field zero.
        const std::size_t bytes = std::wcslen(text) * sizeof(wchar_t);
        value.Length = static_cast<USHORT>(bytes);
        value.MaximumLength = static_cast<USHORT>(bytes + sizeof(wchar_t));
        value.Buffer = const_cast<wchar_t*>(text);
    }
    return CUnicodeString(value, true);
}

CUnicodeString CUnicodeString::Own(const UNICODE_STRING& value) noexcept
{
    return CUnicodeString(value, false);
}

CUnicodeString::CUnicodeString(CUnicodeString&& other) noexcept : value_(other.value_), borrowed_(other.borrowed_)
{
    // The source is left empty and marked borrowed, so its destructor frees nothing.
    other.value_ = UNICODE_STRING{};
    other.borrowed_ = true;
}

CUnicodeString::~CUnicodeString()
{
    // Borrowed strings and strings without a buffer free nothing.
    if (borrowed_ || !value_.Buffer)
        return;
    // Instance can throw when the library cannot be bound. The error is logged instead, because a
    // destructor must not throw.
    try {
        CNtDll::Instance()->RtlFreeUnicodeString(&value_);
    } catch (const std::exception& e) {
        CLibraryLog::Instance().Error(e);
    }
}

}  // namespace Windows
