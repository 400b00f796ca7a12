/*
 * Each interface method turns its arguments into one callback_call_t tagged with its slot number
 * and passes it to Record. Record stamps a sequence number shared by all recorders, shows the
 * record to the probe, and stores it under the lock. It then blocks if the slot equals blockSlot
 * and fails if it equals failSlot. A null BSTR becomes an empty optional, except the key path,
 * which is stored as "<null>". Release only counts down and never frees the object; any final
 * action is left to onFinalRelease.
 */
#include "support/recording_callback.h"

#include <algorithm>
#include <cwctype>

namespace test {
namespace {

// This counter is global, so sequence numbers order calls across every recorder and thread. The
// first recorded call gets 1.
std::atomic<long> g_sequence{0};

// Uses SysStringLen rather than the first null character, so a BSTR with embedded nulls is copied
// whole. nullptr maps to nullopt, so tests can tell a null argument from an empty string.
std::optional<std::wstring> Text(BSTR text)
{
    if (text == nullptr)
        return std::nullopt;
    return std::wstring(text, ::SysStringLen(text));
}

std::wstring Lower(std::wstring text)
{
    // Lowers each character separately with towlower. It is used only for case-insensitive
    // matching of paths.
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

callback_call_t Head(int slot, std::int32_t id, HKEY key, BSTR path)
{
    callback_call_t call;
    call.slot = slot;
    call.id = id;
    call.key = key;
    // Only the path falls back to a text marker; all other BSTR fields stay empty optionals when
    // they are null.
    call.path = Text(path).value_or(L"<null>");
    return call;
}

void SetSecurity(callback_call_t& call, void* security)
{
    // hasSecurity only says whether a descriptor came at all. daclPresent stays false when the
    // descriptor has no DACL or when GetSecurityDescriptorDacl fails. The DACL itself is not
    // copied.
    call.hasSecurity = security != nullptr;
    if (!security)
        return;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (::GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted))
        call.daclPresent = present != FALSE;
}

callback_call_t SetValue(int slot, std::int32_t id, HKEY key, BSTR path, BSTR subKey, BSTR name, DWORD type,
                         const void* data, DWORD size)
{
    callback_call_t call = Head(slot, id, key, path);
    call.subKey = Text(subKey);
    call.name = Text(name);
    call.type = type;
    call.size = size;
    // Copies exactly `size` bytes. With null data the vector stays empty while `size` still keeps
    // the host's number; for example, size 4 with null data records data empty and size 4.
    if (data != nullptr) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        call.data.assign(bytes, bytes + size);
    }
    return call;
}

}  // namespace

recording_callback_t::~recording_callback_t() = default;

HRESULT STDMETHODCALLTYPE recording_callback_t::QueryInterface(REFIID, void** out)
{
    // Answers E_NOINTERFACE for every interface id, IUnknown included, and clears *out whenever a
    // pointer is given.
    if (out)
        *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE recording_callback_t::Release()
{
    // The decrement is atomic, so exactly one caller sees zero, and onFinalRelease runs on that
    // caller's thread. The new count is returned.
    const long left = --references;
    if (left == 0 && onFinalRelease)
        onFinalRelease();
    return static_cast<ULONG>(left);
}

HRESULT recording_callback_t::Record(callback_call_t call)
{
    // The number is taken before the lock, so two threads may store their calls in a different
    // order from their numbers. Sort by sequence to get the true call order.
    call.sequence = ++g_sequence;
    if (probe)
        probe(call);
    // The slot is saved first because `call` is moved into calls_ below.
    const int slot = call.slot;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(std::move(call));
    }
    // Blocking happens after the record is stored and outside the lock. This lets a test read
    // Calls() while this thread waits for `proceed`.
    if (slot == blockSlot) {
        ::SetEvent(entered);
        ::WaitForSingleObject(proceed, INFINITE);
    }
    // The failure is answered only after any block, so one slot can both block and fail.
    return slot == failSlot ? failure : S_OK;
}

std::vector<callback_call_t> recording_callback_t::Calls() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    // Returns a copy taken under the lock, so callers can walk it while other threads keep
    // recording.
    return calls_;
}

std::vector<callback_call_t> recording_callback_t::CallsUnder(const std::wstring& pathPart) const
{
    const std::wstring part = Lower(pathPart);
    std::vector<callback_call_t> found;
    // Matches a substring anywhere in the lowered path; subKey is not searched.
    for (const callback_call_t& call : Calls()) {
        if (Lower(call.path).find(part) != std::wstring::npos)
            found.push_back(call);
    }
    return found;
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnBeforeCreateKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                  void* security)
{
    // Slots count the interface's virtual methods from zero: QueryInterface is 0, AddRef 1 and
    // Release 2. Hooks therefore start at 3, with Before hooks on odd slots and After hooks on
    // even ones.
    callback_call_t call = Head(3, id, key, path);
    call.subKey = Text(subKey);
    SetSecurity(call, security);
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnAfterCreateKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                 void* security, LONG result)
{
    callback_call_t call = Head(4, id, key, path);
    call.subKey = Text(subKey);
    SetSecurity(call, security);
    call.result = result;
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnBeforeDeleteKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                  DWORD tree)
{
    callback_call_t call = Head(5, id, key, path);
    call.subKey = Text(subKey);
    call.tree = tree;
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnAfterDeleteKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                 DWORD tree, LONG result)
{
    callback_call_t call = Head(6, id, key, path);
    call.subKey = Text(subKey);
    call.tree = tree;
    call.result = result;
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnBeforeDeleteValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                    BSTR name)
{
    callback_call_t call = Head(7, id, key, path);
    call.subKey = Text(subKey);
    call.name = Text(name);
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnAfterDeleteValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                   BSTR name, LONG result)
{
    callback_call_t call = Head(8, id, key, path);
    call.subKey = Text(subKey);
    call.name = Text(name);
    call.result = result;
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnBeforeFlushKey(std::int32_t id, HKEY key, BSTR path)
{
    // Flush and set-security hooks get no subKey, so that field stays nullopt.
    return Record(Head(9, id, key, path));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnAfterFlushKey(std::int32_t id, HKEY key, BSTR path, LONG result)
{
    callback_call_t call = Head(10, id, key, path);
    call.result = result;
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnBeforeRenameKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                  BSTR newName)
{
    callback_call_t call = Head(11, id, key, path);
    call.subKey = Text(subKey);
    // A rename keeps its new name in the value-name field.
    call.name = Text(newName);
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnAfterRenameKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                 BSTR newName, LONG result)
{
    callback_call_t call = Head(12, id, key, path);
    call.subKey = Text(subKey);
    call.name = Text(newName);
    call.result = result;
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnBeforeSetValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                 BSTR name, DWORD type, const void* data, DWORD size)
{
    return Record(SetValue(13, id, key, path, subKey, name, type, data, size));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnAfterSetValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                                BSTR name, DWORD type, const void* data, DWORD size,
                                                                LONG result)
{
    // Filled the same way as the Before hook, with the host's result added.
    callback_call_t call = SetValue(14, id, key, path, subKey, name, type, data, size);
    call.result = result;
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnBeforeSetKeySecurity(std::int32_t id, HKEY key, BSTR path,
                                                                       void* security)
{
    callback_call_t call = Head(15, id, key, path);
    SetSecurity(call, security);
    return Record(std::move(call));
}

HRESULT STDMETHODCALLTYPE recording_callback_t::OnAfterSetKeySecurity(std::int32_t id, HKEY key, BSTR path,
                                                                      void* security, LONG result)
{
    callback_call_t call = Head(16, id, key, path);
    SetSecurity(call, security);
    call.result = result;
    return Record(std::move(call));
}

}  // namespace test
