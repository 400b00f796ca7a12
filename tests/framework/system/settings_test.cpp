#include "framework/system/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void ExpectDefaults(const CCommonLibSettings& settings)
{
    EXPECT_EQ(L"SOFTWARE\\Zorvo\\Zorvo Vaultline", settings.productRegistryKey);
    EXPECT_EQ(1000u, settings.fileStatisticsInterval);
    EXPECT_EQ("Normal", settings.dumpKind);
    EXPECT_EQ(0u, settings.dumpTypeOverride);
    EXPECT_FALSE(settings.writeThrough);
    EXPECT_TRUE(settings.outOfProcessDumps);
    EXPECT_EQ(300000u, settings.dumpProgramWaitMs);
    EXPECT_EQ(50u, settings.writeAttempts);
    EXPECT_EQ(1000u, settings.maxWriteRetryPauseMs);
    EXPECT_EQ(60u, settings.shareLogIntervalSeconds);
    EXPECT_EQ(0u, settings.addressFamilyPreference);
}

CCommonLibSettings OtherValues()
{
    CCommonLibSettings values;
    values.productRegistryKey = L"SOFTWARE\\Test";
    values.dumpKind = "Full";
    values.writeAttempts = 3;
    values.outOfProcessDumps = false;
    return values;
}

// Runs in a child process, where no call has made the record yet, so the
// threads race for the very first one.
void RaceForTheFirstCall()
{
    constexpr int kThreads = 16;
    std::atomic<int> waiting{kThreads};
    std::vector<const CCommonLibSettings*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            seen[i] = &CCommonLibSettings::Instance();
        });
    }
    for (auto& thread : threads)
        thread.join();

    const CCommonLibSettings* const record = &CCommonLibSettings::Instance();
    for (const CCommonLibSettings* settings : seen) {
        if (settings != record) {
            std::fprintf(stderr, "threads saw different records\n");
            std::exit(1);
        }
    }
    if (record->productRegistryKey != L"SOFTWARE\\Zorvo\\Zorvo Vaultline" || record->writeAttempts != 50) {
        std::fprintf(stderr, "the record does not hold the defaults\n");
        std::exit(1);
    }
    std::exit(0);
}

TEST(CCommonLibSettings, ThreadsRacingForTheFirstCallShareOneRecord)
{
    EXPECT_EXIT(RaceForTheFirstCall(), ::testing::ExitedWithCode(0), "");
}

TEST(CCommonLibSettings, ConstructorSetsTheDefaults)
{
    ExpectDefaults(CCommonLibSettings());
}

TEST(CCommonLibSettingsTestOverride, ReplacesTheValuesWhileAliveAndRestoresTheDefaults)
{
    const CCommonLibSettings* const processRecord = &CCommonLibSettings::Instance();
    {
        CCommonLibSettings values = OtherValues();
        const CCommonLibSettings::ScopedTestOverride hook(values);
        values.writeAttempts = 99;  // the hook holds its own copy

        const CCommonLibSettings& current = CCommonLibSettings::Instance();
        EXPECT_NE(processRecord, &current);
        EXPECT_EQ(L"SOFTWARE\\Test", current.productRegistryKey);
        EXPECT_EQ("Full", current.dumpKind);
        EXPECT_EQ(3u, current.writeAttempts);
        EXPECT_FALSE(current.outOfProcessDumps);
        EXPECT_EQ(1000u, current.maxWriteRetryPauseMs);

        // Other threads see the replacement too.
        const CCommonLibSettings* onOtherThread = nullptr;
        std::thread([&] { onOtherThread = &CCommonLibSettings::Instance(); }).join();
        EXPECT_EQ(&current, onOtherThread);
    }
    EXPECT_EQ(processRecord, &CCommonLibSettings::Instance());
    ExpectDefaults(CCommonLibSettings::Instance());
}

TEST(CCommonLibSettingsTestOverride, NestedOverridesUnwindInOrder)
{
    CCommonLibSettings inner = OtherValues();
    inner.writeAttempts = 7;
    {
        const CCommonLibSettings::ScopedTestOverride outerHook(OtherValues());
        {
            const CCommonLibSettings::ScopedTestOverride innerHook(inner);
            EXPECT_EQ(7u, CCommonLibSettings::Instance().writeAttempts);
        }
        EXPECT_EQ(3u, CCommonLibSettings::Instance().writeAttempts);
    }
    ExpectDefaults(CCommonLibSettings::Instance());
}

}  // namespace
