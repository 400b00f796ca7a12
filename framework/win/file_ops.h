#pragma once
// Removing and renaming files. Failures are exc::win_sys_exc_t with the
// system's code; a sharing violation also names the processes that hold the
// file, as far as the Restart Manager can tell.

// Included first so that MoveFile is the same (macro-renamed) name for every
// caller and for the definition.
#include <windows.h>

#include <string>

namespace fs {

// The access check, the impersonation session of the file's folder, then
// RemoveFileUnchecked.
void RemoveFile(const std::string& utf8Path);
// A missing file is no error. A read-only file loses that attribute and is
// removed once more.
void RemoveFileUnchecked(const std::wstring& path);

// Renames the source to the target, replacing an existing target. Runs under
// the impersonation session of the target's folder.
void MoveFile(const std::string& utf8Source, const std::string& utf8Target);

}  // namespace fs
