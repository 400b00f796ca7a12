/*
 * Drives one adapter creation. The constructor builds the context, and Run connects the network
 * setup subsystem and loads the driver store entry. It then searches for the device class
 * instance, network configuration and PnP device, creates only what is missing and writes only
 * links not already in place, then commits. Each step passes the members to a free function, so
 * the members must be filled in Run's order. Commit and the destructor both release the members,
 * each ending with the context.
 */
#include "converter/hyperv/creator.h"

#include "converter/common/com_exc.h"
#include "converter/common/log_lines.h"
#include "converter/hyperv/adapter_links.h"
#include "converter/netsetup/netsetup_trace.h"

#include <objbase.h>

#include <cstring>

namespace Windows {
namespace HyperV {
namespace {

bool SameGuid(const GUID& left, const GUID& right)
{
    // The two GUIDs are compared byte for byte.
    return std::memcmp(&left, &right, sizeof(GUID)) == 0;
}

}  // namespace

CHvNicCreator::CHvNicCreator(const GUID& sessionId, const std::wstring& offlineDir, bool isExternalTransaction,
                             const Registry::key_t& driversKey, const Registry::key_t& systemKey, const GUID& vmBusId,
                             const std::wstring& adapterName, const std::wstring& networkName)
{
    log::Info(
        "[PlatformConverter] Creating Hyper-V Network Adapter (\"%1\" sessionid, \"%2\" offlinedir, \"%3\" "
        "vmbusid)",
        log::Braced(sessionId), log::Utf8(offlineDir), log::Braced(vmBusId));
    context_ = InitializeCreateContext(sessionId, g_VmBusNetworkDeviceId, offlineDir, isExternalTransaction, driversKey,
                                       systemKey, vmBusId, adapterName, networkName);
}

CHvNicCreator::~CHvNicCreator()
{
    // Released in reverse of how they were built, with the context last, after everything that was
    // made from it.
    pnpNetworkDevice_.reset();
    networkConfiguration_.reset();
    deviceClassInstance_.reset();
    driverStoreInfo_.reset();
    netSetup_.reset();
    context_.reset();
}

void CHvNicCreator::ConnectNetSetup()
{
    netSetup_ = ConnectNetSetupSubSystem(context_);
}

void CHvNicCreator::DumpNetSetupObjects()
{
    // The local copy keeps the subsystem alive for the whole dump.
    const netsetup_t netSetup = netSetup_;
    HyperV::DumpNetSetupObjects(*netSetup->Dll);
}

void CHvNicCreator::LoadDriverStoreInfo()
{
    const context_t context = context_;
    // The repository is opened over the drivers key and searched for the context's device id.
    driverStoreInfo_ =
        SearchDriverStoreInfo(DriverStore::CDriverStoreRepository::Create(context->DriversKey), context->DeviceId);
}

void CHvNicCreator::FindDeviceClassInstance()
{
    deviceClassInstance_ = SearchDeviceClassInstance(context_, driverStoreInfo_);
}

void CHvNicCreator::FindNetworkConfiguration()
{
    networkConfiguration_ = SearchNetworkConfiguration(context_, netSetup_);
}

void CHvNicCreator::FindPnpNetworkDevice()
{
    pnpNetworkDevice_ = SearchPnpNetworkDevice(context_, driverStoreInfo_);
}

void CHvNicCreator::CreateDeviceClassInstance()
{
    HyperV::CreateDeviceClassInstance(context_, driverStoreInfo_, deviceClassInstance_);
}

void CHvNicCreator::CreateNetworkConfiguration()
{
    HyperV::CreateNetworkConfiguration(context_, netSetup_, driverStoreInfo_, networkConfiguration_);
}

void CHvNicCreator::CommitDeviceClassInstance()
{
    HyperV::CommitDeviceClassInstance(context_, netSetup_, deviceClassInstance_, networkConfiguration_);
}

void CHvNicCreator::CreatePnpNetworkDevice()
{
    HyperV::CreatePnpNetworkDevice(context_, driverStoreInfo_, pnpNetworkDevice_);
}

void CHvNicCreator::LinkNetworkConfiguration()
{
    LinkDeviceClassInstanceAndNetworkConfiguration(context_, deviceClassInstance_, networkConfiguration_);
}

void CHvNicCreator::LinkPnpNetworkDevice()
{
    const context_t context = context_;
    LinkDeviceClassInstanceAndPnpNetworkDevice(context, deviceClassInstance_, pnpNetworkDevice_);
    LinkBaseContainer(context);
    LinkDeviceClasses(context);
}

GUID CHvNicCreator::Run()
{
    ConnectNetSetup();
    DumpNetSetupObjects();
    LoadDriverStoreInfo();
    FindDeviceClassInstance();
    FindNetworkConfiguration();
    FindPnpNetworkDevice();
    // Presence comes from the searches and drives every later choice. When all three pieces are
    // present and already linked, Run goes straight to Commit.
    const bool instancePresent = deviceClassInstance_->IsPresent;
    const bool configurationPresent = networkConfiguration_->IsPresent;
    if (!instancePresent)
        CreateDeviceClassInstance();
    if (!configurationPresent) {
        // A new configuration first gets a fresh GUID, and that GUID is what Run returns.
        const HRESULT result = ::CoCreateGuid(&networkConfiguration_->NetCfgInstanceId);
        if (FAILED(result))
            throw exc::com_exc_t(result, "Failed to create GUID.");
        CreateNetworkConfiguration();
    }
    // An instance found by the search already holds its commit values; a new
    // one, or one that is linked to a configuration made just now, needs them.
    if (!instancePresent || !configurationPresent)
        CommitDeviceClassInstance();
    if (!pnpNetworkDevice_->IsPresent)
        CreatePnpNetworkDevice();
    // The configuration link is skipped only for a found instance whose NetCfgInstanceId already
    // equals the configuration's; a newly created instance is always linked.
    if (!(instancePresent && SameGuid(deviceClassInstance_->NetCfgInstanceId, networkConfiguration_->NetCfgInstanceId)))
        LinkNetworkConfiguration();
    // The device counts as linked when its DriverId matches the instance's InstanceId, ignoring
    // case. Otherwise the Driver value, the base container and the device classes are all written.
    if (!(pnpNetworkDevice_->IsPresent &&
          ::lstrcmpiW(pnpNetworkDevice_->DriverId.c_str(), deviceClassInstance_->InstanceId.c_str()) == 0))
        LinkPnpNetworkDevice();
    return Commit();
}

GUID CHvNicCreator::Commit()
{
    log::Info(
        "[PlatformConverter] Comitting Hyper-V Network Adapter (\"%1\" sessionid, \"%2\" offlinedir, \"%3\" "
        "vmbusid)",
        log::Braced(context_->SessionId), log::Utf8(context_->OfflineDir), log::Braced(context_->VmBusId));
    // Read before the members are released, since the configuration goes with them.
    const GUID result = networkConfiguration_->NetCfgInstanceId;
    // The setup subsystem commits before the registry transaction, and the transaction is
    // committed only when the run owns one.
    netSetup_->Dll->Commit();
    if (context_->Transaction)
        context_->Transaction->Commit();
    netSetup_.reset();
    driverStoreInfo_.reset();
    deviceClassInstance_.reset();
    networkConfiguration_.reset();
    pnpNetworkDevice_.reset();
    context_.reset();
    return result;
}

}  // namespace HyperV
}  // namespace Windows
