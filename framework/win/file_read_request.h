#pragma once
// One overlapped read of a file opened for asynchronous I/O, at a given
// offset, waited for by the caller.

#include "framework/win/utf_string.h"

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <cstdint>

namespace win {

class CWinFileReadRequest {
public:
    // The handle stays the caller's and must outlive the request. With
    // `accounting`, the read is counted in the workload read group.
    CWinFileReadRequest(HANDLE file, const util::CUtfString& path, std::uint64_t offset, bool accounting);

    // Starts the read into `buffer`, which must stay valid until GetResult.
    // Throws exc::win_sys_exc_t "Failed to initiate async read from the file
    // [<path>]." when the system refuses it.
    void StartRead(void* buffer, DWORD size);
    // Waits for the read; the bytes read, 0 at the end of the file. Throws
    // exc::win_sys_exc_t "Failed to read data from the file [<path>].".
    DWORD GetResult();

private:
    class CWorker;
    boost::shared_ptr<CWorker> worker_;
};

}  // namespace win
