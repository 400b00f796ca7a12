#pragma once
// An open file: a Win32 file handle with its path. Every operation is counted
// in the workload accounting and may write performance events; writes that
// meet a lock violation are retried with growing pauses. A file opened for
// overlapped I/O keeps its own position, which reads, writes, seeks and size
// resets move as the system's position moves for a synchronous file.
//
// One object may be used from several threads, but the reads and writes of an
// overlapped file must not overlap: they share the position and the write event.

#include "framework/synch/completion_port.h"
#include "framework/system/perf_events.h"
#include "framework/win/handle.h"
#include "framework/win/io_file.h"
#include "framework/win/utf_string.h"

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace win {

class win_file_t : public IIoFile {
public:
    // Takes ownership of the handle, also when construction fails. With
    // `statisticsOff` the file writes no events and counts nothing.
    win_file_t(HANDLE handle, const util::CUtfString& path, bool statisticsOff, bool async);
    win_file_t(win_handle_t&& handle, const util::CUtfString& path, bool statisticsOff, bool async);
    // Closes the handle; close errors are ignored.
    ~win_file_t() override;
    win_file_t(const win_file_t&) = delete;
    win_file_t& operator=(const win_file_t&) = delete;

    // Opens (or creates) the file for synchronous reading and writing.
    static boost::shared_ptr<win_file_t> Open(const std::string& utf8Path, bool statisticsOff);
    static boost::shared_ptr<win_file_t> Open(const util::CUtfString& path, bool statisticsOff, bool async);

    const std::string& GetPath() const override;
    std::int64_t GetSize() override;
    // Retries lock violations (33) and invalid-user-buffer failures (1784);
    // any other failure throws at once, a short write throws exc::runtime_exc_t.
    void Write(std::uint64_t count, const void* data) override;
    std::uint64_t Read(void* buffer, std::uint64_t count) override;
    // Cuts or extends the file; the position ends at the new size.
    void ResetSize(std::uint64_t size);
    void Flush();
    // FILE_BEGIN, FILE_CURRENT or FILE_END; the new position.
    std::uint64_t Seek(std::int64_t distance, DWORD method);

    // The log's own files are not counted, so the log does not measure itself.
    void SetWorkloadAccounting(bool on) { accounting_ = on; }
    bool IsWorkloadAccounting() const { return accounting_; }
    bool IsAsync() const { return async_; }
    HANDLE GetHandle() const { return handle_.Get(); }
    // The low 32 bits of the handle, as performance events name the file.
    std::int32_t GetFileId() const;
    const perf::file_trace_options_t& GetTraceOptions() const { return trace_; }
    // Made for overlapped files only; completed when the file closes.
    const boost::shared_ptr<synch::completion_port_t>& GetCompletion() const { return completion_; }

private:
    // Counts one traced read or write; every counting interval the
    // performance log is flushed.
    void CountIoOperation(bool traced);
    // One WriteFile; ERROR_SUCCESS or the failure's code.
    DWORD WriteAttempt(const void* data, DWORD size, DWORD& written);
    DWORD WriteSynchronously(const void* data, DWORD size, DWORD& written);
    DWORD WriteOverlapped(const void* data, DWORD size, DWORD& written);
    void WriteWithRetries(const void* data, DWORD size, DWORD& written);
    std::uint64_t ReadSynchronously(void* buffer, DWORD size);
    std::uint64_t ReadOverlapped(void* buffer, DWORD size);
    std::uint64_t SeekOverlapped(std::int64_t distance, DWORD method);
    [[noreturn]] void ThrowSeekFailure(std::int64_t distance, DWORD method, DWORD code) const;

    win_handle_t handle_;
    util::CUtfString path_;
    perf::file_trace_options_t trace_;
    std::int32_t operationCount_ = 0;
    bool accounting_ = true;
    bool async_;
    win_handle_t writeEvent_;
    std::uint64_t position_ = 0;
    std::mutex countLock_;
    boost::shared_ptr<synch::completion_port_t> completion_;
};

// Opens the path with read and write access, read sharing and OPEN_ALWAYS,
// after the access check and under the impersonation session of the path.
win_handle_t CreateOrOpenFile(const util::CUtfString& path, DWORD flagsAndAttributes);

// Throws exc::win_sys_exc_t with the thread's last error and the format filled
// with the path; a sharing violation adds "\r\n" and the text that names the
// processes holding the file.
[[noreturn]] void ThrowFileOpenError(const char* format, const util::CUtfString& path);

// "FILE_BEGIN", "FILE_CURRENT", "FILE_END" or the number.
std::string MoveMethodName(DWORD method);

// Ends the calling thread's file-operation mark; never throws.
void EndFileIoActivity() noexcept;

}  // namespace win
