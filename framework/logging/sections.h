#pragma once
// The process-wide named sections. They are made on first use and live until
// the process ends, and so does the process log they write to.

#include "framework/logging/log_section.h"

#include <boost/shared_ptr.hpp>

namespace logging {

// "dbg" writes to a log of its own whose receiver is the debugger output.
enum class section_id_t { dmn, cli, srv, prt, drv, stg, cpl, bkp, nfs, rpc, dbg, vhd, azure, mnt, dt, unnamed };

log_section_t& Section(section_id_t id);

namespace receiver {

// The receiver of the "dbg" section's log, the debugger output. It is made
// where the receivers live (files/debug_output_log.cpp), so the log's core
// needs no receiver's declaration.
boost::shared_ptr<log_file_t> MakeDebugOutputReceiver();

}  // namespace receiver

}  // namespace logging
