#include "framework/logging/sections.h"

namespace logging {

log_section_t& Section(section_id_t id)
{
    // Function-local statics: usable from other files' static initialisers.
    switch (id) {
    case section_id_t::dmn: { static log_section_t s("dmn"); return s; }
    case section_id_t::cli: { static log_section_t s("cli"); return s; }
    case section_id_t::srv: { static log_section_t s("srv"); return s; }
    case section_id_t::prt: { static log_section_t s("prt"); return s; }
    case section_id_t::drv: { static log_section_t s("drv"); return s; }
    case section_id_t::stg: { static log_section_t s("stg"); return s; }
    case section_id_t::cpl: { static log_section_t s("cpl"); return s; }
    case section_id_t::bkp: { static log_section_t s("bkp"); return s; }
    case section_id_t::nfs: { static log_section_t s("nfs"); return s; }
    case section_id_t::rpc: { static log_section_t s("rpc"); return s; }
    case section_id_t::vhd: { static log_section_t s("vhd"); return s; }
    case section_id_t::azure: { static log_section_t s("azure"); return s; }
    case section_id_t::mnt: { static log_section_t s("mnt"); return s; }
    case section_id_t::dt: { static log_section_t s("dt "); return s; }
    case section_id_t::unnamed: break;
    }
    static log_section_t unnamed;
    return unnamed;
}

}  // namespace logging
