// A small service for the service-control tests. Its command line (the
// service's binary path) picks how it behaves:
//   test_service.exe <mode> <service name> <release event name>
// modes:
//   runs          reaches SERVICE_RUNNING at once and stops on request;
//   never-runs    stays in SERVICE_START_PENDING;
//   slow-stop     runs, but on a stop request stays in SERVICE_STOP_PENDING.
// A pending state lasts until the test sets the named release event (or a
// minute has passed), so no test leaves a service process behind.

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

constexpr DWORD kLongestPendingMs = 60000;

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
HANDLE g_stopRequested = nullptr;
std::wstring g_mode;
std::wstring g_serviceName;
std::wstring g_releaseEventName;

void Report(DWORD state, DWORD controlsAccepted)
{
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = controlsAccepted;
    status.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 5000 : 0;
    ::SetServiceStatus(g_statusHandle, &status);
}

void WaitForRelease()
{
    const HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, g_releaseEventName.c_str());
    if (!release) {
        ::Sleep(kLongestPendingMs);
        return;
    }
    ::WaitForSingleObject(release, kLongestPendingMs);
    ::CloseHandle(release);
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*)
{
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        ::SetEvent(g_stopRequested);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, wchar_t**)
{
    g_statusHandle = ::RegisterServiceCtrlHandlerExW(g_serviceName.c_str(), Handler, nullptr);
    if (!g_statusHandle)
        return;
    if (g_mode == L"never-runs") {
        Report(SERVICE_START_PENDING, 0);
        WaitForRelease();
        Report(SERVICE_STOPPED, 0);
        return;
    }
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
    ::WaitForSingleObject(g_stopRequested, INFINITE);
    if (g_mode == L"slow-stop") {
        Report(SERVICE_STOP_PENDING, 0);
        WaitForRelease();
    }
    Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main()
{
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args || count != 4)
        return 2;
    g_mode = args[1];
    g_serviceName = args[2];
    g_releaseEventName = args[3];
    ::LocalFree(args);
    g_stopRequested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

    SERVICE_TABLE_ENTRYW table[] = {{&g_serviceName[0], ServiceMain}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
