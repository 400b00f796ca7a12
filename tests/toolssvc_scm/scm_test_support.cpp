/*
 * Shared helpers for the suites that run against Wine's service control manager. They map build
 * outputs onto drive Z:, open the local manager, report whether a service opens, and remove a
 * leftover service. RemoveServiceIfPresent polls OpenServiceError until the manager has dropped
 * the service it deleted.
 */
#include "scm_test_support.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace test {

const wchar_t kToolsServiceName[] = L"ZorvoTools";

std::wstring WindowsPathOfBuildOutput(const std::wstring& posixPath)
{
    // Drive Z: maps the POSIX root, so "/tmp/a/x.exe" becomes "Z:\tmp\a\x.exe".
    std::wstring path = L"Z:" + posixPath;
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

std::wstring BuiltService()
{
    return WindowsPathOfBuildOutput(ZORVO_SERVICE_PROGRAM);
}

SC_HANDLE OpenManager()
{
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        throw std::runtime_error("cannot open the service control manager: " + std::to_string(::GetLastError()));
    return manager;
}

DWORD OpenServiceError(const wchar_t* name)
{
    const ServiceHandle manager(OpenManager());
    const ServiceHandle service(::OpenServiceW(manager.Get(), name, SERVICE_QUERY_STATUS));
    return service.Get() ? 0 : ::GetLastError();
}

void RemoveServiceIfPresent(const wchar_t* name)
{
    {
        const ServiceHandle manager(OpenManager());
        const ServiceHandle service(::OpenServiceW(manager.Get(), name, SERVICE_ALL_ACCESS));
        if (!service.Get())
            return;
        // The results of the stop and the delete are ignored; the poll below decides when removal
        // is done.
        SERVICE_STATUS status;
        ::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
        ::DeleteService(service.Get());
    }
    // Polls at most 100 times, 100 ms apart (about ten seconds), then returns even if the service
    // still exists.
    for (int attempt = 0; attempt < 100 && OpenServiceError(name) != ERROR_SERVICE_DOES_NOT_EXIST; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace test
