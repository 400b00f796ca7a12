/*
 * Writes the registry values that tie a new adapter's pieces together in an offline SYSTEM hive.
 * These are the class instance's NetCfgInstanceId, the PnP device's Driver, an empty value under
 * the base container and one key per interface class under DeviceClasses. Every key is reached
 * through the context's system key, so the writes fall inside the run's transaction when it owns
 * one. Each function logs its task before writing.
 */
#include "converter/hyperv/adapter_links.h"

#include "converter/common/log_lines.h"
#include "framework/strings/text_tools.h"
#include "framework/win/reg_key.h"

#include <algorithm>
#include <cwctype>

namespace Windows {
namespace HyperV {
namespace {

const std::vector<GUID>& InterfaceClasses()
{
    static const std::vector<GUID> classes = {
        {0xad498944, 0x762f, 0x11d0, {0x8d, 0xcb, 0x00, 0xc0, 0x4f, 0xc3, 0x35, 0x8c}},
        {0xcac88484, 0x7515, 0x4c03, {0x82, 0xe6, 0x71, 0xa8, 0x7a, 0xba, 0xc3, 0x61}}};
    return classes;
}

std::wstring Transformed(std::wstring text, wint_t (*transform)(wint_t))
{
    // Applies the character function to each wide character of the copy; it is used for the lower
    // and upper case forms of GUID text.
    std::transform(text.begin(), text.end(), text.begin(),
                   [transform](wchar_t c) { return static_cast<wchar_t>(transform(c)); });
    return text;
}

Registry::key_t CreateTracedChild(const Registry::key_t& parent, const std::wstring& subKey)
{
    // Logs the subkey and access in the registry trace format before the child is created with
    // full access.
    log::Detail("[Registry] !%1() [%2],%3", "CreateSubKey", log::Utf8(subKey), log::Hex(KEY_ALL_ACCESS));
    return win::win_reg_key_t::CreateChildKey(parent->Get(), subKey, KEY_ALL_ACCESS);
}

}  // namespace

void LinkDeviceClassInstanceAndNetworkConfiguration(const context_t& context, const device_class_instance_t& instance,
                                                    const network_configuration_t& configuration)
{
    log::Info("[Task] Linking device class instance and network configuration (\"%1\" instanceid, \"%2\" configid)",
              log::Utf8(instance->InstanceId), log::Braced(configuration->NetCfgInstanceId));
    const Registry::key_t key =
        Registry::OpenSubKey(context->SystemKey, instance->DeviceClassInstanceSubKey, KEY_ALL_ACCESS);
    // The configuration's GUID is written in lower case.
    WriteTracedString(key, L"NetCfgInstanceId",
                      Transformed(strings::UuidToWString(configuration->NetCfgInstanceId), std::towlower));
}

void LinkDeviceClassInstanceAndPnpNetworkDevice(const context_t& context, const device_class_instance_t& instance,
                                                const pnp_network_device_t& device)
{
    log::Info("[Task] Linking device class instance and PnP network device (\"%1\" instanceid, \"%2\" vmbusid)",
              log::Utf8(instance->InstanceId), log::Braced(context->VmBusId));
    const Registry::key_t key = Registry::OpenSubKey(context->SystemKey, device->PnpDeviceSubKey, KEY_ALL_ACCESS);
    // Driver names the class instance by its InstanceId; the creator compares these two ignoring
    // case to decide whether this link is already in place.
    WriteTracedString(key, L"Driver", instance->InstanceId);
}

void LinkBaseContainer(const context_t& context)
{
    log::Info("[Task] Linking base container and PnP network device (\"%1\" instanceid)",
              log::Utf8(context->DeviceInstanceId));
    // The upper-case container GUID is used twice in the path: once as the container key and once
    // as its BaseContainers subkey.
    const std::wstring container = Transformed(strings::UuidToWString(context->ContainerId), std::towupper);
    const Registry::key_t key =
        Registry::OpenSubKey(context->SystemKey,
                             strings::FormatPositionalW(L"%1\\Control\\DeviceContainers\\%2\\BaseContainers\\%3",
                                                        {context->CurrentControlSetSubKey, container, container}),
                             KEY_ALL_ACCESS);
    // The value is named by the device instance id and holds nothing.
    Registry::WriteEmpty(key, context->DeviceInstanceId);
}

void LinkDeviceClasses(const context_t& context)
{
    const auto& classes = InterfaceClasses();
    log::Info("[Task] Linking device classes and PnP network device (\"%1\" instanceid)",
              log::Utf8(context->DeviceInstanceId));
    const Registry::key_t deviceClasses =
        Registry::OpenSubKey(context->SystemKey, context->CurrentControlSetSubKey + L"\\Control\\DeviceClasses",
                             KEY_ALL_ACCESS);
    // Backslashes become '#', so an instance id A\B appears in key names as A#B.
    const std::wstring pathForm = strings::ReplaceAll(context->DeviceInstanceId, L"\\", L"#");
    for (const GUID& interfaceClass : classes) {
        const std::wstring classText = strings::UuidToWString(interfaceClass);
        // For class text C and device form D the path is C\##?#D#C, one key per interface class.
        const std::wstring path = strings::FormatPositionalW(L"%1\\##?#%2#%3", {classText, pathForm, classText});
        const Registry::key_t key = CreateTracedChild(deviceClasses, path);
        WriteTracedString(key, L"DeviceInstance", context->DeviceInstanceId);
        // Each interface key also gets an empty '#' child.
        CreateTracedChild(key, L"#");
    }
}

}  // namespace HyperV
}  // namespace Windows
