#pragma once
// Exit codes of the dump program, the contract with the process that starts
// it. Shared by the program and by whoever turns a code into a message; no
// run-time library is needed to include it.

namespace dumpkeeper {

enum exit_code_t : unsigned {
    kDumpWritten = 0,
    kBadItemCount = 101,
    kBadItem = 102,
    kNoFolder = 103,
    kNameTooLong = 105,
    kCannotCreateFile = 106,
    kWriteFailed = 107,
    kNoNtdll = 108,
    kNoMemset = 109,
    kNoFormatter = 110,
    kAccessDenied = 111,
    kInvalidHandle = 112,
};

// The code of a failed MiniDumpWriteDump from its last error, whose low 16
// bits decide (an HRESULT carries the Win32 code there). A failure without an
// error code is still a failure.
constexpr exit_code_t ExitCodeOfWriteError(unsigned long error)
{
    switch (error & 0xFFFF) {
    case 5: return kAccessDenied;
    case 6: return kInvalidHandle;
    default: return kWriteFailed;
    }
}

}  // namespace dumpkeeper
