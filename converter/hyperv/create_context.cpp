/*
 * Builds the read-only context of one adapter creation and opens the image's network setup
 * subsystem on it. InitializeCreateContext copies the arguments and opens the run's own
 * transaction unless the caller's is used. It also finds the current control set, derives the
 * instance and hardware ids from the device id and VMBus GUID, and acquires the run's privileges.
 * ConnectNetSetupSubSystem then loads the image's own setup library and initializes it against the
 * current control set key. The context must exist before the subsystem is connected.
 */
#include "converter/hyperv/create_context.h"

#include "converter/common/log_lines.h"
#include "converter/netsetup/netsetup_trace.h"
#include "converter/registry/nt_transaction_blocker.h"
#include "framework/win/paths.h"
#include "framework/win/reg_key.h"

#include <mutex>

namespace Windows {
namespace HyperV {

const std::wstring g_VmBusNetworkDeviceId = L"VMBUS\\{f8615163-df3e-46c5-913f-f2d2f965ed0e}";

namespace {

constexpr std::uint64_t kOfflineImageMagic = 0x65818378;
constexpr std::uint32_t kInitializeVersion = 6;

const GUID& ContainerId()
{
    static GUID id{};
    static std::once_flag once;
    // Parsed once, on the first call and safely across threads through call_once; every context
    // gets the same container GUID.
    std::call_once(once, [] { strings::UuidFromString(L"{00000000-0000-0000-ffff-ffffffffffff}", id); });
    return id;
}

}  // namespace

const std::vector<std::int32_t>& RunPrivileges()
{
    static const std::vector<std::int32_t> privileges = {16, 17, 8, 7};
    return privileges;
}

void CHvNicCreateContextInfo::Dump() const
{
    // Nothing is formatted when dumping is off.
    if (!log::Dumping())
        return;
    log::Dump("SessionId", log::Braced(SessionId));
    log::Dump("DeviceId", log::Quoted(DeviceId));
    log::Dump("OfflineDir", log::Quoted(OfflineDir));
    log::Dump("VmBusId", log::Braced(VmBusId));
    log::Dump("IsExternalTransaction", log::Bool(IsExternalTransaction()));
    log::Dump("AdapterName", log::Quoted(AdapterName));
    log::Dump("NetworkName", log::Quoted(NetworkName));
    log::Dump("DeviceInstanceId", log::Quoted(DeviceInstanceId));
    // Both id lists are dereferenced here, so Dump is called only after they are set.
    NetSetup::LogStringList("CompatibleIds", *CompatibleIds);
    NetSetup::LogStringList("HardwareIds", *HardwareIds);
    log::Dump("ContainerId", log::Braced(ContainerId));
    log::Dump("CurrentControlSetSubKey", log::Quoted(CurrentControlSetSubKey));
}

context_t InitializeCreateContext(const GUID& sessionId, const std::wstring& deviceId, const std::wstring& offlineDir,
                                  bool isExternalTransaction, const Registry::key_t& driversKey,
                                  const Registry::key_t& systemKey, const GUID& vmBusId,
                                  const std::wstring& adapterName, const std::wstring& networkName)
{
    const GUID& containerId = ContainerId();
    log::Info("[Task] Initializing Hyper-V Network Adapter installation context");
    auto context = std::make_shared<CHvNicCreateContextInfo>();
    context->SessionId = sessionId;
    context->DeviceId = deviceId;
    context->OfflineDir = offlineDir;
    context->DriversKey = driversKey;
    context->VmBusId = vmBusId;
    context->AdapterName = adapterName;
    context->NetworkName = networkName;
    context->ContainerId = containerId;
    // With the caller's transaction, the system key is used as given. Otherwise a transaction is
    // named after the session, giving HyperV_Create_ followed by the session GUID text, and the
    // system key is reopened inside it so the run's writes commit or roll back together.
    if (isExternalTransaction) {
        context->SystemKey = systemKey;
    } else {
        context->Transaction = std::make_shared<Registry::CRegistryTransaction>(
            strings::FormatPositionalW(L"HyperV_Create_%1", {strings::UuidToWString(sessionId)}));
        context->SystemKey = Registry::OpenSubKeyTransacted(*context->Transaction, systemKey, L"");
    }
    // The control set is found through the caller's key, not the transacted one, and
    // CurrentControlSetKey is opened the same way.
    context->CurrentControlSetSubKey = Registry::GetCurrentControlSetRegKey(systemKey);
    log::Detail("[Registry] !%1() [%2],%3", "OpenSubKey", log::Utf8(context->CurrentControlSetSubKey),
                log::Hex(KEY_ALL_ACCESS));
    context->CurrentControlSetKey =
        win::win_reg_key_t::OpenKey(systemKey->Get(), context->CurrentControlSetSubKey, 0, KEY_ALL_ACCESS);
    const std::wstring vmBusText = strings::UuidToWString(vmBusId);
    context->DeviceInstanceId = deviceId + L"\\" + vmBusText;
    context->CompatibleIds = std::make_shared<std::vector<std::wstring>>(std::vector<std::wstring>{deviceId});
    context->HardwareIds =
        std::make_shared<std::vector<std::wstring>>(std::vector<std::wstring>{deviceId, L"VMBUS\\" + vmBusText});
    // The whole list is acquired at once, and the result lives as long as the context.
    context->Privileges = win::privileges::CProcessPrivilegeManager::Instance().AcquireAll(RunPrivileges());
    if (log::Dumping())
        log::Detail("[Task] Initialized Hyper-V Network Adapter installation context:");
    context->Dump();
    return context;
}

netsetup_t ConnectNetSetupSubSystem(const context_t& context)
{
    log::Info("[Task] Connecting Windows Network Setup API subsystem (\"%1\" offlinedir)",
              log::Utf8(context->OfflineDir));
    // The setup library is loaded from the image's own System32, not from the running system's.
    const std::wstring systemFolder = fs::CombinePath(context->OfflineDir, L"Windows\\System32");
    auto dll = std::make_shared<NetSetup::CNetSetupDll>(fs::CombinePath(systemFolder, L"netsetupapi.dll"));
    // The image block holds systemFolder's character pointer, so that string must outlive
    // Initialize.
    _NETSETUP_OFFLINE_IMAGE image{kOfflineImageMagic, context->CurrentControlSetKey->Get(), systemFolder.c_str()};
    _NETSETUP_INITIALIZE block{kInitializeVersion, 0, &image, 0};
    if (context->IsExternalTransaction()) {
        // The library must not open a transaction of its own beside the caller's.
        Common::CNtTransactionBlocker blocker;
        // The blocker's scope ends right after Initialize, so only that call runs under it.
        dll->Initialize(block);
    } else {
        dll->Initialize(block);
    }
    auto subsystem = std::make_shared<CHvNicNetSetupSubSystem>();
    subsystem->Dll = dll;
    return subsystem;
}

}  // namespace HyperV
}  // namespace Windows
