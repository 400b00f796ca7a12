#pragma once
// The library's own log section. Its detail lines are written only while the
// host has raised the library log level to 1 or more; info lines, warnings and
// errors always are.

#include "framework/logging/log_section.h"

#include <atomic>
#include <cstdint>
#include <string>

class CLibraryLog : public logging::log_section_t {
public:
    // 0: info, warnings and errors; 1: also detail lines and state dumps;
    // 2: also the most costly dumps.
    static constexpr std::int32_t kMaxLevel = 2;

    static CLibraryLog& Instance();

    CLibraryLog() = default;

    using logging::log_section_t::Debug;
    void Detail(unsigned indent, const std::string& text) override;
    void Detail(const std::string& text) override;
    void Debug(const std::string& text) override;

    // Readable on any thread without a lock. Throws for a value that is not a
    // level ("Unexpected library log level.").
    std::int32_t GetLevel() const;
    // Throws "Invalid 0x<8 hex digits> log level." for a value that is not a
    // level; the level then stays as it was.
    void SetLevel(std::int32_t level);
    // The stored value, unchecked, for callers deciding on a costly dump.
    std::int32_t Level() const { return level_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> level_{0};
};

// The section "cil" on which exported functions report their failures; the
// library log level does not apply to it.
logging::log_section_t& ExportLogSection();
