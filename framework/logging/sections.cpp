#include "framework/logging/sections.h"

#include <cstddef>

namespace logging {
namespace {

boost::shared_ptr<log_t> MakeDebugOutputLog()
{
    const boost::shared_ptr<log_t> log(new log_t());
    log->SetReceiver(receiver::MakeDebugOutputReceiver());
    return log;
}

}  // namespace

log_section_t& Section(section_id_t id)
{
    // Made together on first use, so other files' static initialisers may use
    // them, and never destroyed: objects released at exit after them still log
    // through them. Each keeps the process log alive with it.
    static log_section_t* const sections[] = {
        new log_section_t("dmn"),
        new log_section_t("cli"),
        new log_section_t("srv"),
        new log_section_t("prt"),
        new log_section_t("drv"),
        new log_section_t("stg"),
        new log_section_t("cpl"),
        new log_section_t("bkp"),
        new log_section_t("nfs"),
        new log_section_t("rpc"),
        new log_section_t("dbg", MakeDebugOutputLog()),
        new log_section_t("vhd"),
        new log_section_t("azure"),
        new log_section_t("mnt"),
        new log_section_t("dt "),
        new log_section_t(),
    };
    static_assert(sizeof sections / sizeof sections[0] == static_cast<std::size_t>(section_id_t::unnamed) + 1,
                  "one section per id");
    return *sections[static_cast<std::size_t>(id)];
}

}  // namespace logging
