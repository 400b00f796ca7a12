#include "framework/win/file_read_request.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/system/workload_counters.h"
#include "framework/win/handle.h"

#include <boost/make_shared.hpp>

namespace win {

class CWinFileReadRequest::CWorker {
public:
    CWorker(HANDLE file, const util::CUtfString& path, std::uint64_t offset, bool accounting)
        : file_(file), path_(path), accounting_(accounting)
    {
        overlapped_.Offset = static_cast<DWORD>(offset);
        overlapped_.OffsetHigh = static_cast<DWORD>(offset >> 32);
    }

    // A read still in flight writes into the record and the caller's buffer:
    // it is cancelled and waited for before either goes away.
    ~CWorker()
    {
        if (!inFlight_)
            return;
        DWORD ignored = 0;
        ::CancelIoEx(file_, &overlapped_);
        ::GetOverlappedResult(file_, &overlapped_, &ignored, TRUE);
        EndCounting(0);
    }

    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    void StartRead(void* buffer, DWORD size)
    {
        event_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!event_)
            throw exc::win_sys_exc_t("Failed to initiate async read from the file [%1].", path_.GetUtf8(),
                                     ::GetLastError());
        overlapped_.hEvent = event_.Get();
        if (accounting_)
            workload::CWorkloadCounters::Instance().Reads().Begin();
        counting_ = accounting_;
        if (::ReadFile(file_, buffer, size, nullptr, &overlapped_)) {
            inFlight_ = true;
            return;
        }
        const DWORD code = ::GetLastError();
        if (code == ERROR_IO_PENDING) {
            inFlight_ = true;
            return;
        }
        EndCounting(0);
        // A read that starts at or past the end is refused at once.
        if (code == ERROR_HANDLE_EOF) {
            atEnd_ = true;
            return;
        }
        throw exc::win_sys_exc_t("Failed to initiate async read from the file [%1].", path_.GetUtf8(), code);
    }

    DWORD GetResult()
    {
        if (atEnd_ || !inFlight_)
            return 0;
        DWORD read = 0;
        const BOOL done = ::GetOverlappedResult(file_, &overlapped_, &read, TRUE);
        const DWORD code = done ? ERROR_SUCCESS : ::GetLastError();
        inFlight_ = false;
        EndCounting(read);
        if (done || code == ERROR_HANDLE_EOF)
            return done ? read : 0;
        throw exc::win_sys_exc_t("Failed to read data from the file [%1].", path_.GetUtf8(), code);
    }

private:
    void EndCounting(DWORD read) noexcept
    {
        if (!counting_)
            return;
        counting_ = false;
        try {
            workload::CWorkloadCounters::Instance().Reads().End(read);
        } catch (...) {
        }
    }

    HANDLE file_;
    util::CUtfString path_;
    win_handle_t event_;
    OVERLAPPED overlapped_ = {};
    bool accounting_;
    bool counting_ = false;
    bool inFlight_ = false;
    bool atEnd_ = false;
};

CWinFileReadRequest::CWinFileReadRequest(HANDLE file, const util::CUtfString& path, std::uint64_t offset,
                                         bool accounting)
    : worker_(boost::make_shared<CWorker>(file, path, offset, accounting))
{
}

void CWinFileReadRequest::StartRead(void* buffer, DWORD size)
{
    worker_->StartRead(buffer, size);
}

DWORD CWinFileReadRequest::GetResult()
{
    return worker_->GetResult();
}

}  // namespace win
