/*
 * Declares the registry callback interface as a host lays it out, a record of one call, and a
 * recorder whose public fields a test sets before handing the object to a host. The host calls
 * hooks through the vtable by position. The recorder stores each call with its slot number, 3 to
 * 16, and a test picks failSlot or blockSlot by those same numbers. Afterwards the test reads
 * Calls or CallsUnder. The reference count is shared with the host through AddRef and Release.
 */
#pragma once
// A host's registry callback object for tests. The host knows the interface
// only as pure virtual methods in slot order (the COM layout); this one
// records every call, and can be told to fail one method, block in one, or
// run something in its final Release.

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Method order is the vtable order a host calls through. Adding, removing or moving a method
// shifts every later slot and so the slot numbers recording_callback.cpp records. The first three
// methods are IUnknown's.
struct host_registry_callback_t {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeCreateKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                        void* security) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterCreateKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                       void* security, LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeDeleteKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                        DWORD tree) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterDeleteKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey, DWORD tree,
                                                       LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeDeleteValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                          BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterDeleteValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey, BSTR name,
                                                         LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeFlushKey(std::int32_t id, HKEY key, BSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterFlushKey(std::int32_t id, HKEY key, BSTR path, LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeRenameKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                        BSTR newName) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterRenameKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey, BSTR newName,
                                                       LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeSetValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey, BSTR name,
                                                       DWORD type, const void* data, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterSetValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey, BSTR name,
                                                      DWORD type, const void* data, DWORD size, LONG result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeforeSetKeySecurity(std::int32_t id, HKEY key, BSTR path, void* security) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAfterSetKeySecurity(std::int32_t id, HKEY key, BSTR path, void* security,
                                                            LONG result) = 0;
};

// One method call as the callback saw it.
struct callback_call_t {
    long sequence = 0;  // across all recorders, in call order
    // The slot of the method that made the call: 3 to 16 for the hooks.
    int slot = 0;
    // Stays -1 only for a record that no hook filled.
    std::int32_t id = -1;
    // The handle exactly as the host passed it, for comparison only; it is never opened or closed
    // here.
    HKEY key = nullptr;
    // "<null>" when the host passed a null path.
    std::wstring path;
    // nullopt for methods without a subKey argument and for a null subKey.
    std::optional<std::wstring> subKey;
    std::optional<std::wstring> name;  // value name, or the new name of a rename
    // type, size and data are filled only by the set-value hooks.
    DWORD type = 0;
    DWORD size = 0;
    std::vector<unsigned char> data;
    // Set only by the delete-key hooks.
    DWORD tree = 0;
    // Set only by the create-key and set-security hooks.
    bool hasSecurity = false;
    bool daclPresent = false;
    // Present only for After hooks, so Before records carry no result.
    std::optional<LONG> result;
};

class recording_callback_t : public host_registry_callback_t {
public:
    recording_callback_t() = default;
    ~recording_callback_t();
    recording_callback_t(const recording_callback_t&) = delete;
    recording_callback_t& operator=(const recording_callback_t&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    // A plain atomic increment; it returns the new count.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnBeforeCreateKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                void* security) override;
    HRESULT STDMETHODCALLTYPE OnAfterCreateKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey, void* security,
                                               LONG result) override;
    HRESULT STDMETHODCALLTYPE OnBeforeDeleteKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey, DWORD tree) override;
    HRESULT STDMETHODCALLTYPE OnAfterDeleteKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey, DWORD tree,
                                               LONG result) override;
    HRESULT STDMETHODCALLTYPE OnBeforeDeleteValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                  BSTR name) override;
    HRESULT STDMETHODCALLTYPE OnAfterDeleteValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey, BSTR name,
                                                 LONG result) override;
    HRESULT STDMETHODCALLTYPE OnBeforeFlushKey(std::int32_t id, HKEY key, BSTR path) override;
    HRESULT STDMETHODCALLTYPE OnAfterFlushKey(std::int32_t id, HKEY key, BSTR path, LONG result) override;
    HRESULT STDMETHODCALLTYPE OnBeforeRenameKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey,
                                                BSTR newName) override;
    HRESULT STDMETHODCALLTYPE OnAfterRenameKey(std::int32_t id, HKEY key, BSTR path, BSTR subKey, BSTR newName,
                                               LONG result) override;
    HRESULT STDMETHODCALLTYPE OnBeforeSetValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey, BSTR name, DWORD type,
                                               const void* data, DWORD size) override;
    HRESULT STDMETHODCALLTYPE OnAfterSetValue(std::int32_t id, HKEY key, BSTR path, BSTR subKey, BSTR name, DWORD type,
                                              const void* data, DWORD size, LONG result) override;
    HRESULT STDMETHODCALLTYPE OnBeforeSetKeySecurity(std::int32_t id, HKEY key, BSTR path, void* security) override;
    HRESULT STDMETHODCALLTYPE OnAfterSetKeySecurity(std::int32_t id, HKEY key, BSTR path, void* security,
                                                    LONG result) override;

    // The calls whose key path contains `pathPart` (any letter case).
    std::vector<callback_call_t> CallsUnder(const std::wstring& pathPart) const;
    std::vector<callback_call_t> Calls() const;

    // The test's own reference is the first.
    std::atomic<long> references{1};
    // The method of this slot answers `failure`.
    int failSlot = -1;
    HRESULT failure = E_FAIL;
    // The method of this slot signals `entered` and waits for `proceed`.
    int blockSlot = -1;
    // Both events must be valid while blockSlot matches a slot that gets called. The host's thread
    // then waits with no timeout until `proceed` is signaled.
    HANDLE entered = nullptr;
    HANDLE proceed = nullptr;
    // Runs inside each recorded call, with the record before it is kept.
    std::function<void(callback_call_t&)> probe;
    // Runs when the last reference goes.
    std::function<void()> onFinalRelease;

private:
    // Stores the record and then applies blockSlot and failSlot; every hook returns its result.
    HRESULT Record(callback_call_t call);

    // Mutable so the const readers can take the lock.
    mutable std::mutex lock_;
    std::vector<callback_call_t> calls_;
};

}  // namespace test
