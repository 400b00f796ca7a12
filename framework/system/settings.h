#pragma once
// The framework's tunable values: registry locations, sizes, counts, time-outs
// and switches that framework code reads instead of literals. One read-only
// record per process, built with the defaults on first use. Readers call
// Instance() each time rather than keeping a copy of a value.

#include <cstdint>
#include <memory>
#include <string>

class CCommonLibSettings {
public:
    // Every field at its default.
    CCommonLibSettings();

    // The process-wide record, built on the first call from any thread.
    static const CCommonLibSettings& Instance();

    // Product key under HKLM holding "LogDirectory", "AgentMaxLogSize" and
    // "AgentMaxLogCount".
    std::wstring productRegistryKey;
    // File operations between two performance records of the file layer.
    std::uint32_t fileStatisticsInterval;
    // Kind of crash dump written.
    std::string dumpKind;
    // When not 0, the dump type used in place of dumpKind.
    std::uint32_t dumpTypeOverride;
    bool writeThrough;
    // Crash dumps written by the separate dump program rather than in-process.
    bool outOfProcessDumps;
    // Longest wait for the dump program; a hung one is ended after it, so a
    // crashed process is not kept alive and unrecovered.
    std::uint32_t dumpProgramWaitMs;
    // Most attempts of a file write that keeps failing with a lock violation.
    std::uint32_t writeAttempts;
    // Cap of the growing pause between two write attempts.
    std::uint32_t maxWriteRetryPauseMs;
    // Least time between two per-share lookup lines of the share impersonation
    // registry.
    std::uint32_t shareLogIntervalSeconds;
    // Order of resolved endpoints: 0 as resolved, 1 IPv4 (and IPv4-mapped)
    // first, 2 native IPv6 first; other values are rejected by the resolver.
    std::uint32_t addressFamilyPreference;
    // Most bytes a received message may announce for its body, for one blob or
    // for an exception payload; a peer's larger length is refused before
    // anything is allocated for it.
    std::uint64_t maxMessageDataSize;

    // TEST HOOK ONLY; production code never uses it. While an object of this
    // class lives, Instance() returns its copy of the given values; destroying
    // it puts back whatever Instance() returned before. Create and destroy it
    // while no other thread reads the settings; overrides nest.
    class ScopedTestOverride {
    public:
        explicit ScopedTestOverride(const CCommonLibSettings& values);
        ~ScopedTestOverride();
        ScopedTestOverride(const ScopedTestOverride&) = delete;
        ScopedTestOverride& operator=(const ScopedTestOverride&) = delete;

    private:
        std::unique_ptr<CCommonLibSettings> values_;
        CCommonLibSettings* previous_;
    };
};
