#pragma once
// A named kernel transaction for the registry changes of one run. Keys opened
// in it (OpenSubKeyTransacted) carry every change made through them; a
// transaction closed without Commit takes all of them back.

#include "framework/win/handle.h"

#include <windows.h>

#include <string>

namespace Windows {
namespace Registry {

class CRegistryTransaction {
public:
    // Names of 64 characters or more are refused; the name is also the
    // transaction's description.
    explicit CRegistryTransaction(const std::wstring& name);
    // Closes the transaction; one that was not committed is rolled back.
    ~CRegistryTransaction();
    CRegistryTransaction(const CRegistryTransaction&) = delete;
    CRegistryTransaction& operator=(const CRegistryTransaction&) = delete;

    void Commit();

    HANDLE GetHandle() const { return handle_.Get(); }
    const std::wstring& GetName() const { return name_; }

private:
    win::win_handle_t handle_;
    std::wstring name_;
};

}  // namespace Registry
}  // namespace Windows
