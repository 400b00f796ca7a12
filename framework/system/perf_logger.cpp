/*
 * Buffers performance event records in memory and appends them to a log file when the buffer
 * fills. Write stamps each record with the performance counter, event number, payload size and
 * thread id, and flushes first when the record would not fit. Flush opens the file, moving to a
 * numbered name on sharing violations, then seeks to its end, appends and resets the buffer. One
 * recursive mutex guards all state, so a flush can re-enter Write. A disk-full error or an empty
 * path turns the logger off, and nothing here turns it back on.
 */
#include "framework/system/perf_logger.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/number_text.h"
#include "framework/win/folders.h"
#include "framework/win/win_file.h"

#include <windows.h>

#include <cstring>

namespace perf {
namespace {

using lock_t = std::lock_guard<std::recursive_mutex>;

template <typename T>
std::uint8_t* Put(std::uint8_t* out, T value)
{
    std::memcpy(out, &value, sizeof(value));
    return out + sizeof(value);
}

}  // namespace

// The buffer is allocated at full capacity once and never grows; used_ counts the filled bytes.
CPerfLogger::CPerfLogger(const std::string& folder, const std::string& baseName, const std::string& extension,
                         std::uint32_t number, std::size_t capacity)
    : buffer_(capacity), folder_(folder), baseName_(baseName), extension_(extension), number_(number)
{
    BuildPath();
}

void CPerfLogger::Write(std::uint32_t event, std::uint32_t size, const void* payload)
{
    const lock_t hold(lock_);
    if (disabled_)
        return;
    LARGE_INTEGER counter;
    // A failed counter query still writes the record, with time 0.
    if (!::QueryPerformanceCounter(&counter))
        counter.QuadPart = 0;
    const std::uint32_t threadId = ::GetCurrentThreadId();
    const std::size_t recordSize = std::size_t(size) + kRecordHeaderSize;
    // A record larger than the whole buffer could never fit, so it is dropped without a flush.
    if (recordSize > buffer_.size())
        return;
    if (used_ + recordSize > buffer_.size()) {
        Flush();
        // A flush that disabled the logger may have kept the buffer full.
        if (disabled_ || used_ + recordSize > buffer_.size())
            return;
    }
    std::uint8_t* out = buffer_.data() + used_;
    out = Put(out, static_cast<std::int64_t>(counter.QuadPart));
    out = Put(out, event);
    out = Put(out, size);
    out = Put(out, threadId);
    if (size != 0)
        std::memcpy(out, payload, size);
    used_ += recordSize;
}

void CPerfLogger::Flush()
{
    const lock_t hold(lock_);
    if (disabled_)
        return;
    if (path_.empty()) {
        logging::DefaultSection().Error("Performance logger filepath is empty");
        disabled_ = true;
        return;
    }
    CreateFolder();
    AppendBufferReportingFailures();
    // The buffer is reset after the attempt whether or not the append worked, so data that failed
    // to write is lost rather than retried.
    used_ = 0;
}

void CPerfLogger::CreateFolder()
{
    try {
        fs::CreateFolders(path_);
    } catch (const std::exception& e) {
        // The open below may still find the folder; the logger stays off afterwards.
        logging::DefaultSection().Error("Performance logger failed to create directory", e);
        disabled_ = true;
    }
}

// Only a disk-full error turns the logger off; other failures are logged, and Flush still discards
// the buffer.
void CPerfLogger::AppendBufferReportingFailures()
{
    try {
        AppendBufferToFile();
    } catch (const exc::win_sys_exc_t& e) {
        if (e.GetCode() != ERROR_DISK_FULL) {
            logging::DefaultSection().Error(
                "Unable to flush performance log data. Perflog buffer will be erased, data will be lost", e);
            return;
        }
        logging::DefaultSection().Error("Perfmance logger disabled", e);
        disabled_ = true;
    } catch (const std::exception& e) {
        logging::DefaultSection().Error(
            "Unable to flush performance log data. Perflog buffer will be erased, data will be lost", e);
    }
}

void CPerfLogger::AppendBufferToFile()
{
    // The seek events go through the registry and may come back into this logger's Write on the
    // same thread, which the recursive mutex allows.
    const boost::shared_ptr<win::win_file_t> file = OpenFile();
    const bool traced = file->GetTraceOptions().seekToEnd;
    if (traced)
        WriteEvent(kSeekToEndBegin, file->GetFileId(), 0);
    file->Seek(0, FILE_END);
    if (traced)
        WriteEvent(kSeekToEndEnd, file->GetFileId(), 0);
    file->Write(used_, buffer_.data());
    file->Flush();
}

// Retries only sharing violations, each time on a new file: number_ goes up, the path is rebuilt,
// and later flushes keep the new name. Example: base perf, extension log and number 0 end in
// perf.log; after one violation they end in perf_1.log.
boost::shared_ptr<win::win_file_t> CPerfLogger::OpenFile()
{
    const lock_t hold(lock_);
    for (std::uint32_t attempt = 1;; ++attempt) {
        try {
            return win::win_file_t::Open(path_, true);
        } catch (const exc::win_sys_exc_t& e) {
            if (attempt >= kOpenAttempts || e.GetCode() != ERROR_SHARING_VIOLATION)
                throw;
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            // Exceptions outside std::exception become a runtime_exc_t that names the path.
            throw exc::runtime_exc_t(exc::runtime_exc_t::perf_log_open_failure_t(), path_);
        }
        logging::DefaultSection().Error(strings::Format(
            "The process cannot access the file because it is being used by another process. Path: [%1], "
            "Retry: [%2/%3]",
            path_, attempt, kOpenAttempts));
        ++number_;
        BuildPath();
        logging::DefaultSection().Warning(
            strings::Format("Perf log will be written into a new file. Path: [%1]", path_));
    }
}

void CPerfLogger::BuildPath()
{
    const lock_t hold(lock_);
    // No separator is added between folder_ and baseName_, so folder_ has to carry its own
    // trailing separator. Number 0 adds no suffix.
    std::string path = folder_ + baseName_;
    if (number_ != 0)
        path += "_" + strings::ToString(static_cast<unsigned int>(number_));
    if (!extension_.empty())
        path += "." + extension_;
    path_ = path;
    logging::DefaultSection().Info(strings::Format("Performance logger path: [%1]", path_));
}

std::string CPerfLogger::GetPath() const
{
    const lock_t hold(lock_);
    return path_;
}

std::uint32_t CPerfLogger::GetNumber() const
{
    const lock_t hold(lock_);
    return number_;
}

bool CPerfLogger::IsDisabled() const
{
    const lock_t hold(lock_);
    return disabled_;
}

std::vector<std::uint8_t> CPerfLogger::GetBuffered() const
{
    const lock_t hold(lock_);
    // Copies only the filled part, not the whole capacity.
    return std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + used_);
}

}  // namespace perf
