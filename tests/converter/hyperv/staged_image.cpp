/*
 * Builds a DRIVERS-hive fixture in which the converter's own staging has placed the synthetic
 * network driver. StageUnlocked creates the configuration's Properties key before staging, so its
 * handle keeps full access. It then runs the converter's inbox-driver staging over the hive and
 * the image. Last, it calls Unlock through that earlier handle to replace the key's DACL.
 */
#include "staged_image.h"

#include "converter/driverstore/inbox_net_driver.h"
#include "framework/win/reg_key.h"

#include <sddl.h>

#include <stdexcept>

namespace test {

const wchar_t kNetConfigurationKey[] =
    L"DriverDatabase\\DriverPackages\\wnetvsc.inf_amd64_5f2a7d4c1b3e9a60\\Configurations\\VmBusNic.ndi";

void Unlock(HKEY held)
{
    PSECURITY_DESCRIPTOR open = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;CI;KA;;;WD)", SDDL_REVISION_1, &open, nullptr))
        throw std::runtime_error("ConvertStringSecurityDescriptorToSecurityDescriptorW failed");
    const LSTATUS status = ::RegSetKeySecurity(held, DACL_SECURITY_INFORMATION, open);
    ::LocalFree(open);
    // The status is checked after LocalFree, so the descriptor is freed on both the success and
    // the failure path.
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("RegSetKeySecurity failed with " + std::to_string(status));
}

void StageUnlocked(const hive_fixture_t& drivers, const offline_image_t& image)
{
    HKEY properties = nullptr;
    const std::wstring path = std::wstring(kNetConfigurationKey) + L"\\Properties";
    if (::RegCreateKeyExW(drivers.Root(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &properties, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("RegCreateKeyExW failed");
    // The handle is closed on both the throwing and the normal path, and Unlock must run while it
    // is still open.
    try {
        const Windows::DriverStore::key_t root(new win::win_reg_key_t(drivers.Open(L"")));
        Windows::DriverStore::StageInboxNetDriver(Windows::DriverStore::CDriverStoreRepository::Create(root),
                                                  image.Root(), kVmBusNetDeviceId);
        Unlock(properties);
    } catch (...) {
        ::RegCloseKey(properties);
        throw;
    }
    ::RegCloseKey(properties);
}

}  // namespace test
