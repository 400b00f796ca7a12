#pragma once
// What the suites under Wine's service control manager share: the built
// programs by their Windows paths, an owner of service handles and the state
// of the service of the tests' name.

#include <windows.h>

#include <string>

namespace test {

extern const wchar_t kToolsServiceName[];

// A build output's Windows path on Wine's drive Z:.
std::wstring WindowsPathOfBuildOutput(const std::wstring& posixPath);
// ZorvoToolsSvc.exe as built.
std::wstring BuiltService();

class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle = nullptr) : handle_(handle) {}
    ~ServiceHandle()
    {
        if (handle_)
            ::CloseServiceHandle(handle_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

    SC_HANDLE Get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

// The local manager with all access; throws std::runtime_error when refused.
SC_HANDLE OpenManager();
// 0 when the service opens, else OpenServiceW's error (1060: not installed).
DWORD OpenServiceError(const wchar_t* name);
// Stops and deletes a service of that name left by an earlier run, and waits
// until the manager has forgotten it.
void RemoveServiceIfPresent(const wchar_t* name);

}  // namespace test
