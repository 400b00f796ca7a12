#pragma once
// Opening a file for reading that others may hold: driver files in an offline
// image are often open elsewhere, or readable only with backup semantics.

#include "framework/win/handle.h"

#include <string>

namespace win {

// Opens for reading, sharing reading. Access denied: again with backup
// semantics (the backup privilege reads any file). A sharing violation: again
// sharing writing too. Any other failure, or a failed second attempt, throws
// exc::win_sys_exc_t "Failed to open file [path] in readonly mode.".
win_handle_t OpenReadOnly(const std::wstring& path);

}  // namespace win
