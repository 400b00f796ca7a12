#pragma once
// The process-wide named sections. Each is made on first use and writes to the
// process log, which outlives them all.

#include "framework/logging/log_section.h"

namespace logging {

enum class section_id_t { dmn, cli, srv, prt, drv, stg, cpl, bkp, nfs, rpc, vhd, azure, mnt, dt, unnamed };

log_section_t& Section(section_id_t id);

}  // namespace logging
