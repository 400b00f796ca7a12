/*
 * Wraps the registry calls of the framework so that keys bound to an emulated transaction are
 * journaled before each change. Every function first tests HasBoundKeys, so while no key is bound
 * each is a plain Win32 call. Opens and creates let the result inherit the parent's binding, Gated
 * journals and then changes, and CloseKey removes a key's binding before closing it.
 */
#include "platform/ktm/registry_gate.h"

#include "platform/ktm/emulation.h"

namespace platform {
namespace reg {
namespace {

using detail_t = ktm::detail::emulation_t;

detail_t& Emulation()
{
    return detail_t::Instance();
}

// Journals through `record` when the key is bound, then makes the change.
template <typename Record, typename Change>
LSTATUS Gated(HKEY key, Record&& record, Change&& change)
{
    if (Emulation().HasBoundKeys()) {
        // The journal step runs under the emulation's lock; the change runs after it is released.
        const LSTATUS status = Emulation().BeforeChange(key, record);
        // kNotBound means the key is in no transaction, so the change goes ahead unjournaled; any
        // other failure, kTransactionNotActive included, stops it.
        if (status != detail_t::kNotBound && status != ERROR_SUCCESS)
            return status;
    }
    return change();
}

}  // namespace

LSTATUS OpenKeyEx(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result)
{
    const LSTATUS status = ::RegOpenKeyExW(parent, subKey, options, access, result);
    // Bound only once the open succeeded; Inherit ignores a parent that is not bound.
    if (status == ERROR_SUCCESS && Emulation().HasBoundKeys())
        Emulation().Inherit(parent, *result);
    return status;
}

LSTATUS OpenKeyExA(HKEY parent, const char* subKey, DWORD options, REGSAM access, HKEY* result)
{
    const LSTATUS status = ::RegOpenKeyExA(parent, subKey, options, access, result);
    if (status == ERROR_SUCCESS && Emulation().HasBoundKeys())
        Emulation().Inherit(parent, *result);
    return status;
}

LSTATUS CreateKeyEx(HKEY parent, const wchar_t* subKey, DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security,
                    HKEY* result, DWORD* disposition)
{
    if (Emulation().HasBoundKeys()) {
        const LSTATUS status = Emulation().CreateBelow(parent, subKey, options, access, security, result, disposition);
        // For a bound parent the journal's create is final, success or failure.
        if (status != detail_t::kNotBound)
            return status;
    }
    // An unbound parent gets a plain create with no class.
    return ::RegCreateKeyExW(parent, subKey, 0, nullptr, options, access, security, result, disposition);
}

LSTATUS SetValueEx(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size)
{
    return Gated(
        key, [&](ktm::detail::undo_journal_t& journal) { return journal.RecordValue(key, name); },
        [&] { return ::RegSetValueExW(key, name, 0, type, data, size); });
}

LSTATUS DeleteValue(HKEY key, const wchar_t* name)
{
    return Gated(
        key, [&](ktm::detail::undo_journal_t& journal) { return journal.RecordValue(key, name); },
        [&] { return ::RegDeleteValueW(key, name); });
}

LSTATUS DeleteKeyEx(HKEY parent, const wchar_t* subKey, REGSAM view)
{
    return Gated(
        parent,
        [&](ktm::detail::undo_journal_t& journal) {
            // Nothing is recorded: a key the transaction created may go, any other is refused.
            return journal.IsCreatedHere(parent, subKey) ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED;
        },
        [&] { return ::RegDeleteKeyExW(parent, subKey, view, 0); });
}

LSTATUS SetKeySecurity(HKEY key, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor)
{
    return Gated(
        key, [&](ktm::detail::undo_journal_t& journal) { return journal.RecordSecurity(key, parts); },
        [&] { return ::RegSetKeySecurity(key, parts, descriptor); });
}

LSTATUS CloseKey(HKEY key)
{
    // Unbound before the close: once closed, the handle value can be reused for another key, whose
    // binding must survive.
    if (Emulation().HasBoundKeys())
        Emulation().Unbind(key);
    return ::RegCloseKey(key);
}

}  // namespace reg
}  // namespace platform
