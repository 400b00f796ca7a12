// Prepares a Wine prefix as a restored machine for a whole run of the service,
// and reports on the service afterwards:
//
//   machine_fixture setup <log folder>
//       writes two PCI network adapters into HKLM\SYSTEM\CurrentControlSet
//       with the network registry fixture of the tests (slot 3 "lo", the name
//       of Wine's own loopback adapter, and slot 4 "Ethernet 2") and the log
//       folder as LogDirectory of the product key;
//   machine_fixture service-error <name>
//       prints OpenServiceW's error for the service (0 when it opens) and
//       ends with it as exit code.

#include "support/network_registry_fixture.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

const wchar_t kProductKey[] = L"SOFTWARE\\Zorvo\\Zorvo Vaultline";

test::NetworkAdapterSpec Adapter(const wchar_t* guid, const wchar_t* name, const wchar_t* classIndex, unsigned device,
                                 DWORD slot, bool dhcp)
{
    test::NetworkAdapterSpec adapter = test::PciAdapter(guid, name, classIndex, device);
    adapter.uiNumber = slot;
    adapter.ip.dhcp = dhcp;
    return adapter;
}

void WriteLogDirectory(const std::wstring& folder)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                          &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create the product key");
    const LONG status = ::RegSetValueExW(key, L"LogDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                         static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("cannot write LogDirectory");
}

int Setup(const std::wstring& logFolder)
{
    const test::NetworkRegistryFixture machine(
        HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet",
        {Adapter(L"{3c8e1d4a-5b0f-4d2e-9a61-0f3b7c2d1e03}", L"lo", L"0003", 3, 3, false),
         Adapter(L"{7a2f9c61-2e4d-4b8a-8c15-6d0e4f1a2b04}", L"Ethernet 2", L"0004", 4, 4, true)});
    WriteLogDirectory(logFolder);
    std::printf("network adapters in slots 3 (lo) and 4 (Ethernet 2); LogDirectory %ls\n", logFolder.c_str());
    return 0;
}

int ServiceError(const std::wstring& name)
{
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) {
        const DWORD error = ::GetLastError();
        std::printf("%lu\n", error);
        return static_cast<int>(error);
    }
    const SC_HANDLE service = ::OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
    const DWORD error = service ? 0 : ::GetLastError();
    if (service)
        ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    std::printf("%lu\n", error);
    return static_cast<int>(error);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        const std::wstring command = argc > 1 ? argv[1] : L"";
        if (command == L"setup" && argc == 3)
            return Setup(argv[2]);
        if (command == L"service-error" && argc == 3)
            return ServiceError(argv[2]);
        std::fprintf(stderr, "usage: machine_fixture setup <log folder> | service-error <name>\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "machine_fixture: %s\n", e.what());
        return 1;
    }
}
