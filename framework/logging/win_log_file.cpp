#include "framework/logging/win_log_file.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/logging/log_fs.h"
#include "framework/logging/zip_writer.h"
#include "framework/strings/conversion.h"
#include "framework/win/handle.h"
#include "framework/win/paths.h"
#include "framework/win/win_file.h"

#include <boost/make_shared.hpp>

#include <windows.h>

#include <vector>

namespace win {
namespace {

win_handle_t OpenLogFile(const std::string& utf8Path)
{
    const std::wstring wide = strings::Utf8ToWide(utf8Path);
    logging::RefuseReparsePoint(wide);
    const std::wstring longPath = fs::ToLongPath(wide);
    win_handle_t handle(::CreateFileW(longPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle)
        return handle;
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
        throw exc::file_locked_exc_t(utf8Path);
    throw exc::win_sys_exc_t("Failed to create or open file [%1].", utf8Path, code);
}

}  // namespace

win_log_file_t::win_log_file_t(const std::string& utf8Path)
    : win_log_file_t(boost::make_shared<win_file_t>(OpenLogFile(utf8Path), util::CUtfString(utf8Path), true, false))
{
}

win_log_file_t::win_log_file_t(const boost::shared_ptr<win_file_t>& file) : file_(file)
{
    // The log must not count its own writes as the program's workload.
    file_->SetWorkloadAccounting(false);
    file_->Seek(0, FILE_END);
}

win_log_file_t::~win_log_file_t() = default;

void win_log_file_t::Write(const std::string& message)
{
    // The file layer logs each retried write; written here again, a file that
    // keeps failing would recurse without end. Those messages are dropped.
    if (writing_)
        return;
    writing_ = true;
    try {
        file_->Write(message.size(), message.data());
        if (flushAfterWrite_)
            file_->Flush();
    } catch (const std::exception&) {
    }
    writing_ = false;
}

const std::string& win_log_file_t::GetPath() const
{
    return file_->GetPath();
}

std::uint64_t win_log_file_t::GetSize()
{
    return static_cast<std::uint64_t>(file_->GetSize());
}

void win_log_file_t::Rotate(const boost::shared_ptr<util::zip_writer_t>& archive)
{
    try {
        try {
            CompressInto(*archive);
            file_->ResetSize(0);
        } catch (...) {
            SeekToEnd();
            throw;
        }
        file_->Seek(0, FILE_BEGIN);
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Cannot compress log file. Log: [%1].", GetPath(), e);
    }
}

void win_log_file_t::SeekToEnd() noexcept
{
    // The next message must land after the kept bytes, not over them.
    try {
        file_->Seek(0, FILE_END);
    } catch (...) {
    }
}

void win_log_file_t::CompressInto(util::zip_writer_t& archive)
{
    file_->Seek(0, FILE_BEGIN);
    std::vector<char> buffer(kRotateChunkSize, '\0');
    // A failed read throws, so a read error can never pass for the end.
    for (;;) {
        const std::uint64_t read = file_->Read(buffer.data(), buffer.size());
        if (read == 0)
            break;
        archive.Write(buffer.data(), static_cast<std::size_t>(read));
    }
    archive.Close();
}

}  // namespace win
