#pragma once
// The library's own log section. Its detail lines are written only while the
// library log level is 1 or more; info lines, warnings and errors always are.

#include "framework/logging/log_section.h"

#include <atomic>
#include <cstdint>
#include <string>

class CLibraryLog : public logging::log_section_t {
public:
    static CLibraryLog& Instance();

    void Detail(unsigned indent, const std::string& text) override;
    void Detail(const std::string& text) override;

    void SetLevel(std::int32_t level) { level_.store(level, std::memory_order_relaxed); }
    std::int32_t Level() const { return level_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> level_{0};
};
