/*
 * Stages the synthetic network adapter's inbox driver into an offline image's driver database. The
 * constructor builds the stage context, which holds the transaction, the drivers key and the run's
 * privileges. Run opens the driver store repository on that key and stages the driver if it is
 * missing. Commit commits the run's own transaction and drops the context, repository and result.
 * Run must come before Commit, and Commit ends the stager's use.
 */
#include "converter/hyperv/stager.h"

#include "converter/common/log_lines.h"
#include "converter/driverstore/inbox_net_driver.h"

namespace Windows {
namespace HyperV {

void CHvNicStageContextInfo::Dump() const
{
    log::Dump("SessionId", log::Braced(SessionId));
    log::Dump("DeviceId", log::Quoted(DeviceId));
    log::Dump("OfflineDir", log::Quoted(OfflineDir));
    // An external transaction is inferred from the absence of this run's own transaction.
    log::Dump("IsExternalTransaction", log::Bool(!Transaction));
}

stage_context_t InitializeStageContext(const GUID& sessionId, const std::wstring& deviceId,
                                       const std::wstring& offlineDir, bool isExternalTransaction,
                                       const Registry::key_t& driversKey)
{
    log::Info("[Task] Initializing Hyper-V Network Adapter stage context");
    auto context = std::make_shared<CHvNicStageContextInfo>();
    context->SessionId = sessionId;
    context->DeviceId = deviceId;
    context->OfflineDir = offlineDir;
    // With the caller's transaction, the caller's drivers key is used directly and nothing is
    // committed here.
    if (isExternalTransaction) {
        context->DriversKey = driversKey;
    } else {
        // The transaction is named after the session, for example "HyperV_Stage_" followed by the
        // session GUID in string form. The drivers key is reopened inside it with an empty subkey
        // path, so the staging writes join that transaction.
        context->Transaction = std::make_shared<Registry::CRegistryTransaction>(
            strings::FormatPositionalW(L"HyperV_Stage_%1", {strings::UuidToWString(sessionId)}));
        context->DriversKey = Registry::OpenSubKeyTransacted(*context->Transaction, driversKey, L"");
    }
    // The privilege holders live in the context, so they are released, and any privileges this run
    // enabled are disabled, when Commit drops the context.
    context->Privileges = win::privileges::CProcessPrivilegeManager::Instance().AcquireAll(RunPrivileges());
    if (log::Dumping())
        log::Detail("[Task] Initialized Hyper-V Network Adapter stage context:");
    // The record is dumped on every call; only the heading line depends on log::Dumping().
    context->Dump();
    return context;
}

std::shared_ptr<CHvNicStageInfo> MakeStageInfo(const std::wstring& deviceId, bool stagedNow)
{
    log::Detail(stagedNow ? "[Task] Windows Driver Store is staged (\"%1\" deviceid):"
                          : "[Task] Windows Driver Store was already staged (\"%1\" deviceid):",
                log::Utf8(deviceId));
    auto info = std::make_shared<CHvNicStageInfo>();
    info->IsStaged = stagedNow;
    log::Dump("IsStaged", log::Bool(stagedNow));
    return info;
}

std::shared_ptr<CHvNicStageInfo> CheckDriverStoreStaging(const DriverStore::driver_store_t& store,
                                                         const std::wstring& offlineDir, const std::wstring& deviceId)
{
    log::Info("[Task] Checking for Windows Driver Store staging information (\"%1\" deviceid)", log::Utf8(deviceId));
    bool stagedNow = false;
    // A missing driver is logged as a warning and then staged from the offline directory.
    if (!DriverStore::IsInboxNetDriverStaged(store, deviceId)) {
        CLibraryLog::Instance().Warning(strings::FormatPositional(
            "[Task] \"%1\" device is not staged in Windows Driver Store", log::Utf8(deviceId)));
        DriverStore::StageInboxNetDriver(store, offlineDir, deviceId);
        stagedNow = true;
    }
    return MakeStageInfo(deviceId, stagedNow);
}

CHvNicStager::CHvNicStager(const GUID& sessionId, const std::wstring& offlineDir, bool isExternalTransaction,
                           const Registry::key_t& driversKey)
{
    log::Info("[PlatformConverter] Staging Hyper-V Network Adapter (\"%1\" sessionid, \"%2\" offlinedir)",
              log::Braced(sessionId), log::Utf8(offlineDir));
    context_ = InitializeStageContext(sessionId, g_VmBusNetworkDeviceId, offlineDir, isExternalTransaction, driversKey);
}

void CHvNicStager::Run()
{
    // The repository half of the result is kept until Commit.
    const auto store = DriverStore::CDriverStoreRepository::Create(context_->DriversKey);
    repository_ = store.second;
    stageInfo_ = CheckDriverStoreStaging(store, context_->OfflineDir, context_->DeviceId);
}

bool CHvNicStager::Commit()
{
    log::Info("[PlatformConverter] Comitting Hyper-V Network Adapter stage (\"%1\" sessionid, \"%2\" offlinedir)",
              log::Braced(context_->SessionId), log::Utf8(context_->OfflineDir));
    // Only the run's own transaction is committed; a caller's transaction is left for the caller
    // to commit.
    if (context_->Transaction)
        context_->Transaction->Commit();
    // IsStaged is read before stageInfo_ is reset; stageInfo_ is set only by Run, so Run must have
    // been called first.
    const bool staged = stageInfo_->IsStaged;
    stageInfo_.reset();
    repository_.reset();
    // Dropping the context last releases the transaction, the drivers key and the privilege
    // holders. After this, the stager cannot be used again.
    context_.reset();
    return staged;
}

}  // namespace HyperV
}  // namespace Windows
