#pragma once
// The "Service Parameters" block that the start writes after reading the
// restore specification: one info line per value, "not specified" for an unset one.

#include "toolssvc/spec/restore_spec.h"

#include "framework/logging/log_section.h"

namespace toolssvc {

void WriteParametersBanner(logging::ILogSection& log);
// The notifications are left out of the block.
void WriteParameters(logging::ILogSection& log, const CZorvoToolsRestoreSpec& spec);

}  // namespace toolssvc
