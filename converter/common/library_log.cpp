/*
 * Implements a log section whose Detail and Debug lines are filtered by an atomic level, alongside
 * the unfiltered "cil" section. The overloads without an indent take the thread's indent and
 * forward it, so every Detail line is checked against the level before it is written.
 */
#include "converter/common/library_log.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/hex_text.h"

namespace {

bool IsLevel(std::int32_t level)
{
    return level >= 0 && level <= CLibraryLog::kMaxLevel;
}

}  // namespace

CLibraryLog& CLibraryLog::Instance()
{
    static CLibraryLog log;
    return log;
}

void CLibraryLog::Detail(unsigned indent, const std::string& text)
{
    if (Level() >= 1)
        log_section_t::Detail(indent, text);
}

void CLibraryLog::Detail(const std::string& text)
{
    if (Level() >= 1)
        Detail(logging::GetThreadIndent(ThreadIndent()), text);
}

void CLibraryLog::Debug(const std::string& text)
{
    if (Level() >= 2)
        Debug(logging::GetThreadIndent(ThreadIndent()), text);
}

std::int32_t CLibraryLog::GetLevel() const
{
    const std::int32_t level = Level();
    if (!IsLevel(level))
        throw exc::runtime_exc_t("Unexpected library log level.");
    return level;
}

void CLibraryLog::SetLevel(std::int32_t level)
{
    // The level is validated before the store, so a rejected value never becomes visible to other
    // threads.
    if (!IsLevel(level))
        throw exc::runtime_exc_t("Invalid %1 log level.", strings::ToHexString(static_cast<unsigned long>(level)));
    level_.store(level, std::memory_order_relaxed);
}

logging::log_section_t& ExportLogSection()
{
    static logging::log_section_t section("cil");
    return section;
}
