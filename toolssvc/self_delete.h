#pragma once
// Removal of the program file after the uninstall: a running executable
// cannot delete itself, so a batch file beside it retries the deletion until
// the process has ended, then deletes itself.

#include <string>

namespace toolssvc {

extern const wchar_t kSelfDeleteBatchName[];

// The batch text for a program path: CR LF after every line but the last.
// It waits about a second between two attempts and gives up after 60, so a
// file that never goes does not keep cmd busy for ever. cmd expands "%" in a
// batch, so each one of the path is doubled. Single-byte text in the OEM
// code page, which cmd reads batch files in.
std::string BuildSelfDeleteBatch(const std::wstring& programPath);

// Writes the batch file into the program's folder and starts it there, with
// only its name on cmd's command line (cmd would expand a "%" of the folder
// there too); returns at once. Throws exc::runtime_exc_t "Cannot create
// file: <path>" when the file cannot be written.
void DeleteProgramLater(const std::wstring& programPath);

// DeleteProgramLater for the running executable.
void SelfDelete();

}  // namespace toolssvc
