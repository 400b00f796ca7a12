/*
 * Picks and opens the file a log writes to, and archives it when it grows past a size limit read
 * from the registry. ChooseLogPath tries each configured path and falls back to a default folder.
 * OpenLogFileWithVariants then steps through numbered names while files are locked.
 * RotateIfTooLarge checks the aged archive names and hands the receiver a staged_archive_t, whose
 * Close ages the older archives and publishes the new one. GetLogLimits reads the limits once per
 * process.
 */
#include "framework/logging/files/log_files.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/format/format.h"
#include "framework/logging/files/aged_files.h"
#include "framework/logging/files/log_fs.h"
#include "framework/logging/files/win_log_file.h"
#include "framework/logging/files/zip_writer.h"
#include "framework/strings/conversion.h"
#include "framework/system/settings.h"
#include "framework/win/file_ops.h"
#include "framework/win/folders.h"
#include "framework/win/paths.h"
#include "framework/win/reg_key.h"

#include <boost/make_shared.hpp>

#include <windows.h>

#include <algorithm>
#include <mutex>

namespace logging {

const char kArchiveExtension[] = ".log.gz";

namespace {

const unsigned kMaxLogVariants = 1000;

bool EndsWithLogExtension(const std::string& text)
{
    // The whole text must equal ".log" apart from case, so callers pass only the part from the
    // last dot on.
    static const char kLog[] = ".log";
    return text.size() == 4 &&
           ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.data(), 4, kLog, 4) == CSTR_EQUAL;
}

// The staging name of an archive, with whatever an interrupted rotation left
// there removed: a fresh file, never one planted under that name.
std::string FreshStagingPath(const std::string& archive)
{
    // Example: "agent.log.gz" is staged as "agent.log.gz.tmp".
    const std::string staging = archive + ".tmp";
    RefuseReparsePoint(strings::Utf8ToWide(staging));
    fs::RemoveFileUnchecked(fs::ToLongPath(strings::Utf8ToWide(staging)));
    return staging;
}

// The archive is written under a staging name and takes the archive's name
// only once it is complete, after the older archives have moved up. Until
// then nothing of the earlier archives has changed, and the log is emptied
// only after Close has succeeded.
class staged_archive_t : public util::zip_writer_t {
public:
    staged_archive_t(const std::string& archive, std::uint32_t count)
        : zip_writer_t(FreshStagingPath(archive)), archive_(archive), count_(count)
    {
    }

    ~staged_archive_t() override
    {
        try {
            zip_writer_t::Close();
        } catch (...) {
        }
        // A writer destroyed without a successful Close deletes its staging file, including when
        // aging or the move failed.
        if (!published_)
            RemoveStaged();
    }

    void Close() override
    {
        zip_writer_t::Close();
        // The older archives move up first, freeing the archive name for the move below; if that
        // move fails, published_ stays false and the destructor removes the staged file.
        fs::AgeFiles(archive_, kArchiveExtension, count_);
        fs::MoveFile(GetPath(), archive_);
        published_ = true;
    }

private:
    void RemoveStaged() noexcept
    {
        try {
            fs::RemoveFileUnchecked(fs::ToLongPath(strings::Utf8ToWide(GetPath())));
        } catch (...) {
        }
    }

    std::string archive_;
    std::uint32_t count_;
    bool published_ = false;
};

}  // namespace

boost::shared_ptr<receiver::log_file_t> OpenFileReceiver(const std::vector<std::string>& paths,
                                                         std::vector<std::string>& messages)
{
    boost::shared_ptr<receiver::log_file_t> receiver;
    try {
        receiver = OpenLogFileWithVariants(ChooseLogPath(paths));
    } catch (const std::exception& e) {
        // On failure the caller gets a null receiver, plus two error lines in messages that name
        // the first path.
        const std::string first = paths.empty() ? "n/a" : paths[0];
        messages.push_back("Error: " + strings::Format("Failed to initialize log [%1].", first));
        messages.push_back(std::string("Error: ") + e.what());
        return receiver;
    }
    // A file already over the limit is archived before its first new line.
    try {
        RotateIfTooLarge(*receiver);
    } catch (const std::exception&) {
    }
    return receiver;
}

std::string ChooseLogPath(const std::vector<std::string>& paths)
{
    if (paths.empty())
        throw exc::runtime_exc_t("Log paths list is empty.");
    std::exception_ptr lastFailure;
    for (const std::string& path : paths) {
        try {
            // The first path whose folders can be created wins; later paths are tried only after a
            // failure.
            CreateLogFolders(strings::Utf8ToWide(path));
            return path;
        } catch (const std::exception&) {
            lastFailure = std::current_exception();
        }
    }
    return GetAlternativeLogPath(paths.front(), lastFailure);
}

std::string GetAlternativeLogPath(const std::string& path, const std::exception_ptr& lastFailure)
{
    std::string configured;
    // Only a path inside the registry's log directory is moved to the default folder, keeping its
    // file name; any other path rethrows the last path's error.
    if (TryGetLogDirectory(configured) && fs::IsPathUnder(path, configured)) {
        std::string folder, name;
        fs::SplitFolderAndName(path, folder, name);
        const std::string alternative = fs::JoinPath(GetDefaultLogFolder(), name, "\\");
        CreateLogFolders(strings::Utf8ToWide(alternative));
        return alternative;
    }
    if (lastFailure)
        std::rethrow_exception(lastFailure);
    throw exc::runtime_exc_t("Failed to get alternative log path for path '%1'", path);
}

boost::shared_ptr<receiver::log_file_t> OpenLogFileWithVariants(const std::string& path)
{
    // Only a locked file moves on to the next name; any other error while opening ends the search
    // at once.
    for (unsigned i = 0; i < kMaxLogVariants; ++i) {
        try {
            // Index 0 uses the path itself and later indexes use BuildNumberedLogName, up to index
            // 999.
            return boost::make_shared<win::win_log_file_t>(i == 0 ? path : BuildNumberedLogName(path, i));
        } catch (const exc::file_locked_exc_t&) {
        }
    }
    throw exc::runtime_exc_t("All log files are locked.");
}

std::string BuildNumberedLogName(const std::string& path, unsigned i)
{
    const std::size_t dot = path.rfind('.');
    std::string stem = path, extension = ".log";
    // Examples for i 3: "agent.log" gives "agent_3.log" and "agent." gives "agent_3". "agent" gets
    // the default ".log" after the number, and so does "agent.txt", giving "agent.txt_3.log".
    if (dot != std::string::npos && EndsWithLogExtension(path.substr(dot))) {
        stem = path.substr(0, dot);
        extension = path.substr(dot);
    } else if (dot != std::string::npos && dot + 1 == path.size()) {
        stem = path.substr(0, dot);
        extension.clear();
    }
    return stem + "_" + std::to_string(i) + extension;
}

bool TryGetLogDirectory(std::string& utf8Folder)
{
    try {
        const auto key = win::win_reg_key_t::TryOpenLocalMachineKey(CCommonLibSettings::Instance().productRegistryKey);
        std::wstring folder;
        if (!key || !key->TryQueryString(L"LogDirectory", folder))
            return false;
        // The installer may store "%ProgramData%\..." as an expandable string.
        if (key->QueryValueType(L"LogDirectory") == REG_EXPAND_SZ)
            folder = fs::ExpandEnvironmentText(folder);
        utf8Folder = strings::WideToUtf8(folder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string GetDefaultLogFolder()
{
    return strings::WideToUtf8(fs::GetAllUsersProfileFolder()) + "\\Zorvo\\Backup\\";
}

void ReadLogLimits(std::uint64_t& maxSize, std::uint32_t& archiveCount)
{
    try {
        const auto key = win::win_reg_key_t::TryOpenLocalMachineKey(CCommonLibSettings::Instance().productRegistryKey);
        if (!key)
            return;
        unsigned long long size = 0;
        // Without a size value the count is not read either, and both limits keep the values the
        // caller passed in.
        if (!key->TryQueryQword(L"AgentMaxLogSize", size))
            return;
        const DWORD type = key->QueryValueType(L"AgentMaxLogSize");
        // A value of any other type is ignored, even if it was read.
        if (type != REG_DWORD && type != REG_QWORD)
            return;
        maxSize = size;
        DWORD count = 0;
        if (key->QueryValueType(L"AgentMaxLogCount") == REG_DWORD && key->TryQueryDword(L"AgentMaxLogCount", count))
            archiveCount = count;
    } catch (const std::exception&) {
    }
}

log_limits_t GetLogLimits()
{
    static std::once_flag once;
    static log_limits_t limits;
    // The registry is read once per process, so later changes to the limits are not seen by this
    // process.
    std::call_once(once, [] {
        ReadLogLimits(limits.maxSize, limits.archiveCount);
        // The count is capped here and again in RotateIfTooLarge, which can also receive limits
        // from other callers.
        limits.archiveCount = std::min(limits.archiveCount, kMaxArchiveCount);
    });
    return limits;
}

bool RotateIfTooLarge(receiver::log_file_t& receiver)
{
    return RotateIfTooLarge(receiver, GetLogLimits());
}

bool CheckLogFileSize(receiver::log_file_t& receiver)
{
    return RotateIfTooLarge(receiver);
}

bool RotateIfTooLarge(receiver::log_file_t& receiver, const log_limits_t& limits)
{
    try {
        const std::uint64_t size = receiver.GetSize();
        // A maxSize of zero turns rotation off; a file at exactly the limit is rotated.
        if (limits.maxSize == 0 || size < limits.maxSize)
            return false;
        // Example: "C:\logs\agent.log" is archived as "agent.log.gz", whose older copies age into
        // "agent.1.log.gz" and so on.
        const std::string archive = receiver.GetPath() + ".gz";
        const std::uint32_t count = std::min(limits.archiveCount, kMaxArchiveCount);
        // Fails early, before compressing, when an archive cannot move.
        fs::CheckAgeFiles(archive, kArchiveExtension, count);
        receiver.Rotate(boost::make_shared<staged_archive_t>(archive, count));
        return true;
    } catch (const std::exception& e) {
        // Any failure, from reading the size to starting the rotation, is rethrown with the log
        // path in its text.
        exc::RethrowWithTrace("Unable to validate log size limit. Log path: [%1].", receiver.GetPath(), e);
    }
}

}  // namespace logging
