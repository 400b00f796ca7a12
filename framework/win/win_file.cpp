/*
 * Carries out win_file_t's operations over a Win32 handle and opens files for it. Most operations
 * set the thread's activity mark for their length and may write begin and end performance events
 * tagged with the handle's low 32 bits. The system read or write call sits inside a workload
 * frame. Writes pass through WriteWithRetries, then WriteAttempt, then the synchronous or
 * overlapped call. An overlapped file hands its own position_ to the system as the offset and
 * advances it by the bytes moved. CreateOrOpenFile checks access and holds the path's
 * impersonation session while CreateFileW runs.
 */
#include "framework/win/win_file.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/number_text.h"
#include "framework/system/activity_tracker.h"
#include "framework/system/common_lib_ctx.h"
#include "framework/system/perf_logger.h"
#include "framework/system/settings.h"
#include "framework/system/workload_counters.h"
#include "framework/win/file_read_request.h"
#include "framework/win/file_write_api.h"
#include "framework/win/impersonation_session.h"
#include "framework/win/paths.h"
#include "framework/win/restart_manager.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace win {
namespace {

// The thread's file-operation mark for the length of one operation.
class io_activity_t {
public:
    // Enter is paired with Leave in the destructor even when the operation throws.
    io_activity_t() { workload::CThreadActivityTracker::Instance().Enter(); }
    ~io_activity_t() { EndFileIoActivity(); }
    io_activity_t(const io_activity_t&) = delete;
    io_activity_t& operator=(const io_activity_t&) = delete;
};

// Begin and End of a workload group around one read or write call; End
// takes the bytes the call reported.
class workload_frame_t {
public:
    // With `on` false nothing is begun or ended; this is how SetWorkloadAccounting(false) keeps a
    // file out of the counters.
    workload_frame_t(bool on, workload::CTimeRatioCounterGroup& group, const DWORD& amount)
        : group_(on ? &group : nullptr), amount_(amount)
    {
        if (group_)
            group_->Begin();
    }

    ~workload_frame_t()
    {
        if (!group_)
            return;
        try {
            // Runs after the wrapped call, so `amount_` already holds the bytes it reported.
            // Exceptions are dropped because this runs in a destructor.
            group_->End(amount_);
        } catch (...) {
        }
    }

    workload_frame_t(const workload_frame_t&) = delete;
    workload_frame_t& operator=(const workload_frame_t&) = delete;

private:
    workload::CTimeRatioCounterGroup* group_;
    // A reference, so the count that the call writes between construction and destruction is the
    // one End receives.
    const DWORD& amount_;
};

std::string Decimal(std::uint64_t value)
{
    return strings::ToString(static_cast<unsigned long long>(value));
}

std::uint32_t RetryPause(std::uint32_t failedAttempt)
{
    // Attempt 1 gives 0 ms, attempt 2 gives 100 ms and attempt 4 gives 300 ms, capped by the
    // setting. The 64-bit product cannot wrap before the cap applies.
    const std::uint64_t growing = 100ull * (failedAttempt - 1);
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(CCommonLibSettings::Instance().maxWriteRetryPauseMs, growing));
}

bool IsRetriedWriteFailure(DWORD code)
{
    return code == ERROR_LOCK_VIOLATION || code == ERROR_INVALID_USER_BUFFER;
}

void WriteOpenEvents(std::uint32_t event, const util::CUtfString& path, const HANDLE* handle)
{
    // Both the general path-event switch and this event must be on; otherwise the path is not even
    // converted to UTF-8.
    if (!perf::IsEventEnabled(perf::kPathEvents) || !perf::IsEventEnabled(event))
        return;
    const perf::CPerfEventArg pathArg(path.GetUtf8());
    // The begin event has no handle yet and carries the path alone; the end event adds the
    // handle's low 32 bits.
    if (!handle)
        return perf::WriteEventArgs(event, {&pathArg});
    const perf::CPerfEventArg idArg(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(*handle)));
    perf::WriteEvent(event, pathArg, idArg);
}

}  // namespace

win_file_t::win_file_t(HANDLE handle, const util::CUtfString& path, bool statisticsOff, bool async)
    : win_file_t(win_handle_t(handle), path, statisticsOff, async)
{
}

win_file_t::win_file_t(win_handle_t&& handle, const util::CUtfString& path, bool statisticsOff, bool async)
    : handle_(std::move(handle)),
      path_(path),
      trace_(statisticsOff ? perf::file_trace_options_t() : perf::GetFileTraceOptions()),
      async_(async)
{
    if (!async)
        return;
    // An auto-reset, unsignalled event that overlapped writes hand to the system. If this throws,
    // handle_ already owns the file handle and its destructor closes it.
    writeEvent_.Reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!writeEvent_)
        throw exc::win_sys_exc_t("Failed to create async write event", ::GetLastError());
    completion_ = boost::make_shared<synch::completion_port_t>();
}

win_file_t::~win_file_t()
{
    writeEvent_.Close();
    if (handle_) {
        // The id is taken before Close, so both close events carry the id of the handle being
        // closed.
        const std::int32_t id = GetFileId();
        if (trace_.closes)
            perf::WriteEvent(perf::kCloseBegin, id);
        handle_.Close();
        if (trace_.closes)
            perf::WriteEvent(perf::kCloseEnd, id);
        // The completion fires only after the handle is shut; failures are swallowed because this
        // is a destructor.
        if (completion_) {
            try {
                completion_->Complete();
            } catch (...) {
            }
        }
    }
}

boost::shared_ptr<win_file_t> win_file_t::Open(const std::string& utf8Path, bool statisticsOff)
{
    return Open(util::CUtfString(utf8Path), statisticsOff, false);
}

boost::shared_ptr<win_file_t> win_file_t::Open(const util::CUtfString& path, bool statisticsOff, bool async)
{
    if (!statisticsOff)
        WriteOpenEvents(perf::kOpenBegin, path, nullptr);
    // FILE_FLAG_OVERLAPPED is what makes the async paths of Write, Read and Seek valid for this
    // handle.
    win_handle_t handle = CreateOrOpenFile(path, FILE_ATTRIBUTE_NORMAL | (async ? FILE_FLAG_OVERLAPPED : DWORD(0)));
    if (!statisticsOff) {
        const HANDLE raw = handle.Get();
        WriteOpenEvents(perf::kOpenEnd, path, &raw);
    }
    return boost::make_shared<win_file_t>(std::move(handle), path, statisticsOff, async);
}

const std::string& win_file_t::GetPath() const
{
    return path_.GetUtf8();
}

std::int32_t win_file_t::GetFileId() const
{
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(handle_.Get()));
}

std::int64_t win_file_t::GetSize()
{
    const io_activity_t mark;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.Get(), &size))
        throw exc::win_sys_exc_t("WINAPI: Cannot get file size. File: [%1].", GetPath(), ::GetLastError());
    return size.QuadPart;
}

void win_file_t::CountIoOperation(bool traced)
{
    // An interval of 0 turns counting off.
    if (!traced || trace_.countingInterval == 0)
        return;
    bool flush = false;
    {
        const std::lock_guard<std::mutex> hold(countLock_);
        // The count climbs to one past the interval before a call flushes and resets it; with an
        // interval of 2, the fourth call flushes.
        if (static_cast<std::int64_t>(operationCount_) > static_cast<std::int64_t>(trace_.countingInterval)) {
            operationCount_ = 0;
            flush = true;
        } else {
            ++operationCount_;
        }
    }
    // Outside the lock: the flush writes a file of its own.
    if (flush) {
        if (const boost::shared_ptr<perf::CPerfLogger> logger = perf::CPerfEventRegistry::Instance().GetLogger())
            logger->Flush();
    }
}

void win_file_t::Write(std::uint64_t count, const void* data)
{
    const io_activity_t mark;
    CountIoOperation(trace_.writes);
    if (trace_.writes)
        perf::WriteEvent(perf::kWriteBegin, GetFileId(), count);
    DWORD written = 0;
    WriteWithRetries(data, static_cast<DWORD>(count), written);
    // A write that succeeds but moves fewer bytes than asked is not retried; it throws here.
    if (written != count)
        throw exc::runtime_exc_t("Failed to write %1 bytes to the file '%2': %3 bytes were written instead",
                                 Decimal(count), GetPath(), Decimal(written));
    if (trace_.writes)
        perf::WriteEvent(perf::kWriteEnd, GetFileId());
}

void win_file_t::WriteWithRetries(const void* data, DWORD size, DWORD& written)
{
    // With writeAttempts at 0 the loop never runs and `written` stays 0, so Write reports a short
    // write for any nonzero count.
    const std::uint32_t attempts = CCommonLibSettings::Instance().writeAttempts;
    for (std::uint32_t attempt = 1; attempt <= attempts; ++attempt) {
        const DWORD code = WriteAttempt(data, size, written);
        if (code == ERROR_SUCCESS)
            return;
        const exc::win_sys_exc_t failure("Failed to write data to the file [%1].", GetPath(), code);
        // With 3 attempts, a lasting lock violation logs two warnings and throws on the third
        // attempt; any other code throws on the first.
        if (!IsRetriedWriteFailure(code) || attempt == attempts)
            throw failure;
        logging::DefaultSection().Warning(failure);
        FileWriteApi().Pause(RetryPause(attempt));
        logging::DefaultSection().Warning("Retry.");
    }
}

DWORD win_file_t::WriteAttempt(const void* data, DWORD size, DWORD& written)
{
    // Reset before every attempt, so the frame and the caller see only this attempt's bytes.
    written = 0;
    const workload_frame_t frame(accounting_, workload::CWorkloadCounters::Instance().Writes(), written);
    return async_ ? WriteOverlapped(data, size, written) : WriteSynchronously(data, size, written);
}

DWORD win_file_t::WriteSynchronously(const void* data, DWORD size, DWORD& written)
{
    if (FileWriteApi().WriteFile(handle_.Get(), data, size, &written, nullptr))
        return ERROR_SUCCESS;
    return ::GetLastError();
}

DWORD win_file_t::WriteOverlapped(const void* data, DWORD size, DWORD& written)
{
    OVERLAPPED overlapped = {};
    // The system keeps no position for overlapped I/O, so the offset comes from position_, split
    // into its low and high 32 bits.
    overlapped.Offset = static_cast<DWORD>(position_);
    overlapped.OffsetHigh = static_cast<DWORD>(position_ >> 32);
    overlapped.hEvent = writeEvent_.Get();
    // ERROR_IO_PENDING means the write was queued; any other error returns at once.
    if (!FileWriteApi().WriteFile(handle_.Get(), data, size, nullptr, &overlapped)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_IO_PENDING)
            return code;
    }
    // Waits for completion and fills `written`; position_ advances only on success.
    if (!::GetOverlappedResult(handle_.Get(), &overlapped, &written, TRUE))
        return ::GetLastError();
    position_ += written;
    return ERROR_SUCCESS;
}

std::uint64_t win_file_t::Read(void* buffer, std::uint64_t count)
{
    CountIoOperation(trace_.reads);
    const DWORD size = static_cast<DWORD>(count);
    return async_ ? ReadOverlapped(buffer, size) : ReadSynchronously(buffer, size);
}

std::uint64_t win_file_t::ReadSynchronously(void* buffer, DWORD size)
{
    const io_activity_t mark;
    if (trace_.reads)
        perf::WriteEvent(perf::kReadBegin, GetFileId(), static_cast<std::uint64_t>(size));
    DWORD read = 0;
    DWORD code = ERROR_SUCCESS;
    {
        // The frame has its own block, so workload End runs right after ReadFile; the error code
        // is captured inside the block, before that destructor runs.
        const workload_frame_t frame(accounting_, workload::CWorkloadCounters::Instance().Reads(), read);
        if (!::ReadFile(handle_.Get(), buffer, size, &read, nullptr))
            code = ::GetLastError();
    }
    if (code != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to read data from the file [%1].", GetPath(), code);
    if (trace_.reads)
        perf::WriteEvent(perf::kReadEnd, GetFileId());
    return read;
}

std::uint64_t win_file_t::ReadOverlapped(void* buffer, DWORD size)
{
    CWinFileReadRequest request(handle_.Get(), path_, position_, accounting_);
    request.StartRead(buffer, size);
    const DWORD read = request.GetResult();
    // Reads move the position like writes do, so a read loop goes on.
    position_ += read;
    return read;
}

void win_file_t::ResetSize(std::uint64_t size)
{
    const io_activity_t mark;
    if (trace_.sizeReset)
        perf::WriteEvent(perf::kSizeResetBegin, GetFileId(), size);
    LONG high = static_cast<LONG>(size >> 32);
    ::SetLastError(ERROR_SUCCESS);
    // The failure value is also a valid low half: a size of 0x1FFFFFFFF returns
    // INVALID_SET_FILE_POINTER with no error. Only the last error, cleared just before, marks a
    // real failure.
    if (::SetFilePointer(handle_.Get(), static_cast<LONG>(size), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_SUCCESS)
            throw exc::win_sys_exc_t(
                "Unable to reset file size: move operation has failed. Specified file size: [%1]. File: [%2].",
                Decimal(size), GetPath(), code);
    }
    // Cuts or extends the file to the pointer set above.
    if (!::SetEndOfFile(handle_.Get()))
        throw exc::win_sys_exc_t("Unable to reset file size: trunk operation has failed. File: [%1].", GetPath(),
                                 ::GetLastError());
    // The system's position of a synchronous file is now at the new end; the
    // own position follows, so the next write does not leave a gap.
    if (async_)
        position_ = size;
    if (trace_.sizeReset)
        perf::WriteEvent(perf::kSizeResetEnd, GetFileId());
}

void win_file_t::Flush()
{
    const io_activity_t mark;
    if (trace_.flushes)
        perf::WriteEvent(perf::kFlushBegin, GetFileId());
    if (!::FlushFileBuffers(handle_.Get()))
        throw exc::win_sys_exc_t("Failed to flush file buffers. File: [%1].", GetPath(), ::GetLastError());
    if (trace_.flushes)
        perf::WriteEvent(perf::kFlushEnd, GetFileId());
}

std::uint64_t win_file_t::Seek(std::int64_t distance, DWORD method)
{
    // An overlapped file only updates position_; the only system call it makes is GetSize for
    // FILE_END.
    if (async_)
        return SeekOverlapped(distance, method);
    const io_activity_t mark;
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER position;
    if (!::SetFilePointerEx(handle_.Get(), move, &position, method))
        ThrowSeekFailure(distance, method, ::GetLastError());
    return static_cast<std::uint64_t>(position.QuadPart);
}

std::uint64_t win_file_t::SeekOverlapped(std::int64_t distance, DWORD method)
{
    switch (method) {
    case FILE_BEGIN: position_ = static_cast<std::uint64_t>(distance); break;
    case FILE_CURRENT: position_ += static_cast<std::uint64_t>(distance); break;
    // Measures from the current size: a 1000-byte file with a distance of -10 gives 990.
    case FILE_END: position_ = static_cast<std::uint64_t>(GetSize() + distance); break;
    // Throws with ERROR_NOT_SUPPORTED and leaves position_ unchanged.
    default: ThrowSeekFailure(distance, method, ERROR_NOT_SUPPORTED);
    }
    return position_;
}

void win_file_t::ThrowSeekFailure(std::int64_t distance, DWORD method, DWORD code) const
{
    // The distance is printed through an unsigned cast, so -1 appears as 18446744073709551615.
    throw exc::win_sys_exc_t("Seek operation has failed. File: [%1]. Distance to move: [%2]. Move method: [%3].",
                             GetPath(), Decimal(static_cast<std::uint64_t>(distance)), MoveMethodName(method), code);
}

win_handle_t CreateOrOpenFile(const util::CUtfString& path, DWORD flagsAndAttributes)
{
    const io_activity_t mark;
    const boost::shared_ptr<CCommonLibCtx> context = CCommonLibCtx::Instance();
    context->CheckFilesAccess(path);
    const std::wstring& wide = path.GetUtf16();
    // `session` lives until the function returns or throws, so CreateFileW runs under the path's
    // impersonation when one is registered.
    const auto session = context->ShareRegistry().GetSessionForPath(wide);
    // Write-through is added only for UNC paths, and only when the setting asks for it.
    if (fs::IsUncPath(wide) && CCommonLibSettings::Instance().writeThrough)
        flagsAndAttributes |= FILE_FLAG_WRITE_THROUGH;
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_ALWAYS, flagsAndAttributes, nullptr);
    // No system call may come between CreateFileW and this call, because it reads the thread's
    // last error.
    if (handle == INVALID_HANDLE_VALUE)
        ThrowFileOpenError("Failed to create or open file [%1].", path);
    return win_handle_t(handle);
}

void ThrowFileOpenError(const char* format, const util::CUtfString& path)
{
    // Read first, because GetUtf8 and Format could overwrite the thread's last error.
    const DWORD code = ::GetLastError();
    const std::string& utf8Path = path.GetUtf8();
    std::string message = strings::Format(format, utf8Path);
    // Only a sharing violation looks up the processes that hold the file.
    if (code == ERROR_SHARING_VIOLATION)
        message += "\r\n" + DescribeFileLockers(utf8Path);
    throw exc::win_sys_exc_t(message, code);
}

std::string MoveMethodName(DWORD method)
{
    switch (method) {
    case FILE_BEGIN: return "FILE_BEGIN";
    case FILE_CURRENT: return "FILE_CURRENT";
    case FILE_END: return "FILE_END";
    // An unknown method shows as its number, so 7 gives "7".
    default: return Decimal(method);
    }
}

void EndFileIoActivity() noexcept
{
    try {
        // Swallowing exceptions keeps the noexcept promise for io_activity_t's destructor.
        workload::CThreadActivityTracker::Instance().Leave();
    } catch (...) {
    }
}

}  // namespace win
