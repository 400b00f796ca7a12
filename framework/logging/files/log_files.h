#pragma once
// Opening the log file of a process and keeping it bounded: a usable folder
// (the default log folder when a configured one cannot be made), numbered
// variants of the name while the file is held elsewhere, and rotation into
// gzip archives once the file reaches its size limit.

#include "framework/logging/receiver.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace logging {

struct log_limits_t {
    // 0: never rotate.
    std::uint64_t maxSize = 0xF00000;
    // Numbered archives kept besides the newest one; at most kMaxArchiveCount.
    std::uint32_t archiveCount = 10;
};

constexpr std::uint32_t kMaxArchiveCount = 1000;
// The extension of numbered archives: "Svc.ZorvoTools.1.log.gz".
extern const char kArchiveExtension[];

// A file receiver for the first usable path of the list, already rotated when
// it was over the limit; empty when none opened, the reasons then added to the
// start messages as "Error: " lines.
boost::shared_ptr<receiver::log_file_t> OpenFileReceiver(const std::vector<std::string>& paths,
                                                         std::vector<std::string>& messages);
// The first path whose folders exist or can be made.
std::string ChooseLogPath(const std::vector<std::string>& paths);
// The default log folder with the path's file name, for a path inside the
// configured "LogDirectory"; otherwise throws the last failure.
std::string GetAlternativeLogPath(const std::string& path, const std::exception_ptr& lastFailure);
// The path or, while it is held elsewhere, the first of its numbered variants
// that opens.
boost::shared_ptr<receiver::log_file_t> OpenLogFileWithVariants(const std::string& path);
// "Svc.ZorvoTools.log" and 1 give "Svc.ZorvoTools_1.log".
std::string BuildNumberedLogName(const std::string& path, unsigned i);

// The product key's "LogDirectory" with its variables expanded; false when the
// value (or the key) is missing or cannot be read.
bool TryGetLogDirectory(std::string& utf8Folder);
// "%ALLUSERSPROFILE%\Zorvo\Backup\", expanded.
std::string GetDefaultLogFolder();
// "AgentMaxLogSize" (REG_DWORD or REG_QWORD) and, only after it, the REG_DWORD
// "AgentMaxLogCount" from the product key; what cannot be read stays.
void ReadLogLimits(std::uint64_t& maxSize, std::uint32_t& archiveCount);
// The limits of this process: the defaults and the registry, read on the
// first call, the count capped at kMaxArchiveCount.
log_limits_t GetLogLimits();

// When the receiver has reached the limit: ages the archives, compresses the
// receiver's contents into "<path>.gz" and empties it. True when it rotated.
// Throws when the rotation failed; the receiver and the archives then hold
// what they held before.
bool RotateIfTooLarge(receiver::log_file_t& receiver);
bool RotateIfTooLarge(receiver::log_file_t& receiver, const log_limits_t& limits);
// The size check that InitLogReceiver hands the process log: RotateIfTooLarge
// with this process's limits.
bool CheckLogFileSize(receiver::log_file_t& receiver);

}  // namespace logging
