/*
 * Builds a security descriptor whose DACL grants Everyone only kEveryoneAccess, then creates or
 * opens a named mutex under it. Acquire first tries to create the mutex already owned. If another
 * account's mutex exists, creation is refused, so it opens the mutex for waiting only. If the
 * mutex vanished between the two calls, it loops back and creates it. A holder that did not create
 * the mutex waits up to the timeout. The destructor releases the mutex only when owned_ is set,
 * and the handle closes with the holder.
 */
#include "converter/log/named_mutex.h"

#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/strings/number_text.h"
#include "framework/win/last_error.h"

#include <aclapi.h>

namespace win {
namespace {

PACL BuildEveryoneAcl(const win_sid_t& everyone)
{
    // There is a single entry. SET_ACCESS gives the trustee exactly these rights, and no
    // inheritance keeps the entry on this object only.
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = win_mutex_t::kEveryoneAccess;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone.Get());
    PACL acl = nullptr;
    // SetEntriesInAclW returns the new ACL from the local heap, so the caller wraps it in
    // local_memory_t for LocalFree.
    const DWORD status = ::SetEntriesInAclW(1, &entry, nullptr, &acl);
    if (status != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to set entries in ACL", status);
    return acl;
}

std::string NameText(const std::wstring& name)
{
    return strings::WideToUtf8NoThrow(name);
}

}  // namespace

win_sid_t::win_sid_t(WELL_KNOWN_SID_TYPE type)
{
    try {
        // The block is sized to the largest SID. CreateWellKnownSid then writes the actual size
        // back into length_.
        sid_.Reset(::LocalAlloc(LMEM_FIXED, SECURITY_MAX_SID_SIZE));
        if (!sid_)
            ThrowLastError("Failed to allocate SID buffer.");
        length_ = SECURITY_MAX_SID_SIZE;
        if (!::CreateWellKnownSid(type, nullptr, sid_.Get(), &length_)) {
            // The error is read before Reset, because freeing the block could overwrite the last
            // error.
            const DWORD error = ::GetLastError();
            sid_.Reset();
            throw exc::win_sys_exc_t("Failed to create SID for the specified security alias.", error);
        }
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to initialize well-known SID.", e);
    }
}

win_mutex_t::~win_mutex_t()
{
    // Only the owner may release. A holder that opened the mutex but timed out never owns it.
    if (owned_)
        ::ReleaseMutex(handle_.Get());
}

std::unique_ptr<win_mutex_t> win_mutex_t::Acquire(const std::wstring& name, DWORD timeoutMs)
{
    const win_sid_t everyone(WinWorldSid);
    // The descriptor points at this ACL, so the ACL must live until CreateMutexW and OpenMutexW
    // are done. Both calls happen within this scope.
    const local_memory_t<ACL> acl(BuildEveryoneAcl(everyone));
    SECURITY_DESCRIPTOR descriptor;
    if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION))
        ThrowLastError("Failed to initialize new security descriptor");
    if (!::SetSecurityDescriptorDacl(&descriptor, TRUE, acl.Get(), FALSE))
        ThrowLastError("Failed to set security descriptor DACL");
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};

    // The holder exists before any handle does, so none can leak.
    auto holder = std::make_unique<win_mutex_t>(nullptr, false);
    for (;;) {
        // When the mutex already exists, CreateMutexW returns it without ownership and sets
        // ERROR_ALREADY_EXISTS, even though initial ownership was asked for.
        holder->handle_.Reset(::CreateMutexW(&attributes, TRUE, name.c_str()));
        if (holder->handle_) {
            holder->owned_ = ::GetLastError() != ERROR_ALREADY_EXISTS;
            break;
        }
        // Another account's mutex: its descriptor grants only waiting.
        const DWORD createError = ::GetLastError();
        if (createError != ERROR_ACCESS_DENIED)
            throw exc::win_sys_exc_t("Failed to create new mutex [%1]", NameText(name), createError);
        // This opens with SYNCHRONIZE only, which is all a waiter needs and within what Everyone
        // is granted.
        holder->handle_.Reset(::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
        if (holder->handle_)
            break;
        const DWORD openError = ::GetLastError();
        // Gone between the two calls: create it anew.
        if (openError != ERROR_FILE_NOT_FOUND)
            throw exc::win_sys_exc_t("Failed to open existing mutex [%1]", NameText(name), openError);
    }
    if (holder->owned_)
        return holder;

    const DWORD result = ::WaitForSingleObject(holder->handle_.Get(), timeoutMs);
    // WAIT_ABANDONED means the previous owner ended without releasing the mutex. Ownership still
    // passes to this thread.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        holder->owned_ = true;
        return holder;
    }
    const std::string timeoutText = strings::ToString(static_cast<unsigned int>(timeoutMs));
    if (result == WAIT_TIMEOUT)
        throw exc::runtime_exc_t("Timed out waiting for mutex. Mutex name: [%1], wait timeout: [%2]", NameText(name),
                                 timeoutText);
    // Only WAIT_FAILED is left here, and it sets the last error.
    const DWORD error = ::GetLastError();
    throw exc::win_sys_exc_t("Failed to wait for mutex. Mutex name: [%1], wait timeout: [%2]", NameText(name),
                             timeoutText, error);
}

}  // namespace win
