#pragma once
// One stage run: makes sure the inbox driver of the synthetic network adapter
// is staged in an offline image's driver database, staging it when it is not,
// inside a kernel transaction of its own unless the caller brings one.

#include "converter/driverstore/driver_database.h"
#include "converter/hyperv/create_context.h"

#include <memory>
#include <string>

namespace Windows {
namespace HyperV {

struct CHvNicStageContextInfo {
    GUID SessionId{};
    std::wstring DeviceId;
    std::wstring OfflineDir;
    // Empty when the caller's transaction is used.
    std::shared_ptr<Registry::CRegistryTransaction> Transaction;
    Registry::key_t DriversKey;
    privileges_t Privileges;

    void Dump() const;
};

struct CHvNicStageInfo {
    // True when this run staged the driver.
    bool IsStaged = false;
};

using stage_context_t = std::shared_ptr<CHvNicStageContextInfo>;

stage_context_t InitializeStageContext(const GUID& sessionId, const std::wstring& deviceId,
                                       const std::wstring& offlineDir, bool isExternalTransaction,
                                       const Registry::key_t& driversKey);
std::shared_ptr<CHvNicStageInfo> CheckDriverStoreStaging(const DriverStore::driver_store_t& store,
                                                         const std::wstring& offlineDir, const std::wstring& deviceId);
std::shared_ptr<CHvNicStageInfo> MakeStageInfo(const std::wstring& deviceId, bool stagedNow);

class CHvNicStager {
public:
    CHvNicStager(const GUID& sessionId, const std::wstring& offlineDir, bool isExternalTransaction,
                 const Registry::key_t& driversKey);
    CHvNicStager(const CHvNicStager&) = delete;
    CHvNicStager& operator=(const CHvNicStager&) = delete;

    void Run();
    // Commits the run's own transaction and releases everything; returns
    // whether this run staged the driver.
    bool Commit();

private:
    stage_context_t context_;
    std::shared_ptr<DriverStore::CDriverStoreRepository> repository_;
    std::shared_ptr<CHvNicStageInfo> stageInfo_;
};

}  // namespace HyperV
}  // namespace Windows
