/*
 * Appends each record to a log file shared between processes. Every record gets its own open, seek
 * to end, single write and close. The synchronized form first takes the named mutex, writes, then
 * lets the mutex go. Any failure drops the record without a trace. GetSize and Rotate of the
 * synchronized form only take and release the mutex, and the size is always 0.
 */
#include "converter/log/shared_log_file.h"

#include "converter/log/named_mutex.h"
#include "framework/exc/exc_base.h"
#include "framework/win/handle.h"

#include <windows.h>

#include <limits>
#include <string>
#include <utility>

namespace win {

tlmngr_log_file_t::tlmngr_log_file_t(std::string lineTerminator, std::wstring path, std::string pathText)
    : lineTerminator_(std::move(lineTerminator)), path_(std::move(path)), pathText_(std::move(pathText))
{
}

void tlmngr_log_file_t::Write(const std::string& record)
{
    // OPEN_ALWAYS creates a missing file. Sharing read and write lets other processes open the
    // same file while this handle is open.
    const win_handle_t file(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    // One WriteFile per record: under the mutex no other writer can come
    // between the seek and the write.
    LARGE_INTEGER start{};
    // WriteFile takes a DWORD length, so a record over 4,294,967,295 bytes is skipped rather than
    // cut short.
    if (::SetFilePointerEx(file.Get(), start, nullptr, FILE_END) &&
        record.size() <= std::numeric_limits<DWORD>::max()) {
        DWORD written = 0;
        ::WriteFile(file.Get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    }
}

void tlmngr_log_file_t::Rotate(const boost::shared_ptr<util::zip_writer_t>&) {}

tlmngr_sync_log_file_t::tlmngr_sync_log_file_t(std::string lineTerminator, std::wstring path, std::string pathText,
                                               std::wstring mutexName)
    : tlmngr_log_file_t(std::move(lineTerminator), std::move(path), std::move(pathText)),
      mutexName_(std::move(mutexName))
{
    // The system refuses longer object names, so every record would be lost
    // without a word; the host hears of it now instead.
    if (mutexName_.size() > MAX_PATH)
        throw exc::runtime_exc_t("The log mutex name is %1 characters long; at most %2 characters are allowed.",
                                 std::to_string(mutexName_.size()), std::to_string(MAX_PATH));
}

void tlmngr_sync_log_file_t::Write(const std::string& record)
{
    try {
        // The hold lives to the end of the try block. The base Write closes the file first, and
        // only then is the mutex released.
        const auto hold = win_mutex_t::Acquire(mutexName_);
        tlmngr_log_file_t::Write(record);
    } catch (...) {
    }
}

std::uint64_t tlmngr_sync_log_file_t::GetSize()
{
    try {
        // The returned holder is a temporary, so the mutex is released at the end of this
        // statement.
        win_mutex_t::Acquire(mutexName_);
    } catch (...) {
    }
    return 0;
}

void tlmngr_sync_log_file_t::Rotate(const boost::shared_ptr<util::zip_writer_t>&)
{
    try {
        win_mutex_t::Acquire(mutexName_);
    } catch (...) {
    }
}

}  // namespace win
