#include "framework/system/settings.h"

#include <atomic>

namespace {

std::atomic<CCommonLibSettings*> g_testOverride{nullptr};

const CCommonLibSettings& Defaults()
{
    // Built once under the run-time's lock for local statics; its destructor is
    // registered at that moment, so it goes in the exit order of first use.
    static const CCommonLibSettings defaults;
    return defaults;
}

}  // namespace

CCommonLibSettings::CCommonLibSettings()
    : productRegistryKey(L"SOFTWARE\\Zorvo\\Zorvo Vaultline"),
      fileStatisticsInterval(1000),
      dumpKind("Normal"),
      dumpTypeOverride(0),
      writeThrough(false),
      outOfProcessDumps(true),
      dumpProgramWaitMs(5 * 60 * 1000),
      writeAttempts(50),
      maxWriteRetryPauseMs(1000),
      shareLogIntervalSeconds(60),
      addressFamilyPreference(0),
      maxMessageDataSize(64ull * 1024 * 1024)
{
}

const CCommonLibSettings& CCommonLibSettings::Instance()
{
    if (const CCommonLibSettings* values = g_testOverride.load(std::memory_order_acquire))
        return *values;
    return Defaults();
}

CCommonLibSettings::ScopedTestOverride::ScopedTestOverride(const CCommonLibSettings& values)
    : values_(new CCommonLibSettings(values)),
      previous_(g_testOverride.exchange(values_.get(), std::memory_order_acq_rel))
{
}

CCommonLibSettings::ScopedTestOverride::~ScopedTestOverride()
{
    g_testOverride.store(previous_, std::memory_order_release);
}
