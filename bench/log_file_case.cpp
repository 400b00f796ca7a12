// The process log writing to its log file as the service has it: the file
// receiver opened the way start-up opens it, secrets hidden, the size checked
// every so many messages (the limit set high in the product key, so nothing
// rotates), one adapter line after another. Every line reaches the operating
// system before the call returns. References: spdlog's basic file sink with a
// flush after every line (the same promise) and without (buffered), alone and
// with four threads.

#include "bench/cases.h"
#include "bench/spread.h"
#include "framework/format/format.h"
#include "framework/logging/files/log_files.h"
#include "framework/logging/log.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "support/scratch_folder.h"

#include <boost/make_shared.hpp>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <windows.h>

#include <memory>
#include <string>

namespace bench {
namespace {

const char kSectionName[] = "NetConfig";
const char kOurPattern[] = "Adapter found with pciSlotNumber == %1 and name %2";
const char kFmtPattern[] = "Adapter found with pciSlotNumber == {} and name {}";
// Our file line layout: "[dd.mm.yyyy hh:mm:ss.mmm] <thread> name     | text" and CR LF.
const char kSpdlogPattern[] = "[%d.%m.%Y %H:%M:%S.%e] <%6t> %-9!n| %v";
const unsigned kThreads = 4;
// 1 M lines per run took minutes under Wine: a tenth keeps the whole
// benchmark short, and each run still lasts about half a second or more.
const std::uint64_t kLines = 100000;
// Far above what kLines lines need.
const std::uint64_t kHighSizeLimit = 1ull << 40;

const wchar_t kProductKey[] = L"SOFTWARE\\Zorvo\\Zorvo Vaultline";
const wchar_t kProductParent[] = L"SOFTWARE\\Zorvo";
const wchar_t kSizeValue[] = L"AgentMaxLogSize";

bool KeyExists(const wchar_t* path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

// The size limit of the product key set high while the process reads its
// limits (once, on the first rotation check), then the key as it was.
class high_size_limit_t {
public:
    high_size_limit_t() : hadParent_(KeyExists(kProductParent)), hadKey_(KeyExists(kProductKey))
    {
        Check(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                                nullptr) == ERROR_SUCCESS,
              "cannot create the product key");
        DWORD type = 0;
        DWORD size = sizeof old_;
        const LONG queried = ::RegQueryValueExW(key_, kSizeValue, nullptr, &type, old_, &size);
        if (queried == ERROR_MORE_DATA)
            ::RegCloseKey(key_);
        Check(queried != ERROR_MORE_DATA, "the product key's log size limit is too long to put back");
        hadValue_ = queried == ERROR_SUCCESS;
        oldType_ = type;
        oldSize_ = size;
        const std::uint64_t limit = kHighSizeLimit;
        if (::RegSetValueExW(key_, kSizeValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&limit), sizeof limit) ==
            ERROR_SUCCESS)
            return;
        PutBack();
        Check(false, "cannot set the log size limit");
    }

    ~high_size_limit_t() { PutBack(); }

    high_size_limit_t(const high_size_limit_t&) = delete;
    high_size_limit_t& operator=(const high_size_limit_t&) = delete;

private:
    void PutBack() noexcept
    {
        if (hadValue_)
            ::RegSetValueExW(key_, kSizeValue, 0, oldType_, old_, oldSize_);
        else
            ::RegDeleteValueW(key_, kSizeValue);
        ::RegCloseKey(key_);
        if (!hadKey_)
            ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductKey);
        if (!hadParent_)
            ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductParent);
    }

    bool hadParent_;
    bool hadKey_;
    HKEY key_ = nullptr;
    bool hadValue_ = false;
    DWORD oldType_ = 0;
    DWORD oldSize_ = 0;
    BYTE old_[64] = {};
};

// Read while the high limit is set; later rotation checks keep it.
void UseHighSizeLimit()
{
    const high_size_limit_t limit;
    Check(logging::GetLogLimits().maxSize == kHighSizeLimit,
          "the log's size limit was read before the benchmark could raise it");
}

// One digit, so that every line has the same length.
int SlotOf(std::uint64_t i)
{
    return static_cast<int>(i % 10);
}

std::uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void RemoveFile(const std::wstring& path)
{
    ::DeleteFileW(path.c_str());
    Check(::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES, "cannot delete the old log file");
}

// The log of the service: its receiver opened as start-up opens it.
struct our_log_t {
    boost::shared_ptr<logging::log_t> log = boost::make_shared<logging::log_t>();
    std::unique_ptr<logging::log_section_t> section;

    explicit our_log_t(const std::wstring& path)
    {
        RemoveFile(path);
        std::vector<std::string> messages;
        const auto receiver = logging::OpenFileReceiver({strings::WideToUtf8(path)}, messages);
        Check(receiver != nullptr, "the log file receiver did not open");
        log->SetReceiver(receiver);
        log->SetHidingSecrets(true);
        log->SetSizeCheck(&logging::CheckLogFileSize);
        section.reset(new logging::log_section_t(kSectionName, log));
    }

    void Line(std::uint64_t i, const std::string& name)
    {
        section->Info(strings::Format(kOurPattern, SlotOf(i), name));
    }
    // Every line is in the file already.
    void Flush() {}
};

enum class spdlog_mode_t { kFlushEveryLine, kBuffered };

template <typename Sink>
struct spdlog_log_t {
    std::shared_ptr<spdlog::logger> logger;

    spdlog_log_t(const std::wstring& path, spdlog_mode_t mode)
    {
        RemoveFile(path);
        logger = std::make_shared<spdlog::logger>(kSectionName, std::make_shared<Sink>(strings::WideToUtf8(path)));
        logger->set_formatter(
            std::make_unique<spdlog::pattern_formatter>(kSpdlogPattern, spdlog::pattern_time_type::local, "\r\n"));
        if (mode == spdlog_mode_t::kFlushEveryLine)
            logger->flush_on(spdlog::level::info);
    }

    void Line(std::uint64_t i, const std::string& name) { logger->info(kFmtPattern, SlotOf(i), name); }
    void Flush() { logger->flush(); }
};

// One line on each side; both must hold the same bytes after the time stamp.
std::uint64_t CheckSameLine(const test::scratch_folder_t& folder, const std::string& name)
{
    const std::wstring ourPath = folder.Join(L"check-ours.log");
    const std::wstring theirPath = folder.Join(L"check-spdlog.log");
    {
        our_log_t ours(ourPath);
        ours.Line(7, name);
        spdlog_log_t<spdlog::sinks::basic_file_sink_st> theirs(theirPath, spdlog_mode_t::kBuffered);
        theirs.Line(7, name);
    }
    const std::string ourLine = test::ReadFileBytes(ourPath);
    const std::string theirLine = test::ReadFileBytes(theirPath);
    const std::size_t stampEnd = ourLine.find("] ");
    Check(stampEnd != std::string::npos && ourLine.size() == theirLine.size() &&
              ourLine.compare(stampEnd, std::string::npos, theirLine, stampEnd, std::string::npos) == 0,
          "our line and spdlog's differ: [" + ourLine + "] and [" + theirLine + "]");
    RemoveFile(ourPath);
    RemoveFile(theirPath);
    return ourLine.size();
}

// A run of kLines lines over `threads` threads into a fresh file; the time
// leaves out opening and closing, but includes spdlog's final flush.
template <typename Log, typename... Options>
timed_workload_t Run(unsigned threads, const std::wstring& path, std::uint64_t lineSize, const std::string& name,
                     Options... options)
{
    return [=](std::uint64_t) {
        double seconds = 0;
        {
            Log log(path, options...);
            seconds = TimeSpread(threads, kLines, [&](std::uint64_t i) { log.Line(i, name); });
            const stopwatch_t flush;
            log.Flush();
            seconds += flush.Seconds();
        }
        Check(FileSize(path) == kLines * lineSize, "a run wrote " + std::to_string(FileSize(path)) +
                                                       " bytes instead of " + std::to_string(kLines * lineSize));
        RemoveFile(path);
        return seconds;
    };
}

// Our file log alone and spread over threads, measured in turns.
std::vector<double> OurRates(const std::vector<unsigned>& threadCounts, const settings_t& settings)
{
    UseHighSizeLimit();
    const test::scratch_folder_t folder;
    const std::string name = "Ethernet0";
    const std::uint64_t lineSize = CheckSameLine(folder, name);
    const std::wstring path = folder.Join(L"Svc.ZorvoTools.log");
    std::vector<timed_workload_t> runs;
    runs.reserve(threadCounts.size());
    for (const unsigned threads : threadCounts)
        runs.push_back(Run<our_log_t>(threads, path, lineSize, name));
    return MeasureFixedInTurns(static_cast<double>(kLines), runs, settings);
}

}  // namespace

std::vector<row_t> LogFileThreadsCase(const settings_t& settings)
{
    const std::vector<double> rates = OurRates({kThreads, 1}, settings);
    row_t row;
    row.id = "log-file-threads";
    row.title = "100 K adapter lines to the log file, 4 threads / 1 thread (ratio: lines/s of 4 over lines/s of 1)";
    row.unit = "lines/s";
    row.ours = rates[0];
    row.reference = rates[1];
    if (rates[1] > 0)
        row.ratio = rates[0] / rates[1];
    return {row};
}

std::vector<row_t> LogFileCase(const settings_t& settings)
{
    UseHighSizeLimit();
    const test::scratch_folder_t folder;
    const std::string name = "Ethernet0";
    const std::uint64_t lineSize = CheckSameLine(folder, name);
    const std::wstring ours = folder.Join(L"Svc.ZorvoTools.log");
    const std::wstring theirs = folder.Join(L"spdlog.log");
    using st_t = spdlog_log_t<spdlog::sinks::basic_file_sink_st>;
    using mt_t = spdlog_log_t<spdlog::sinks::basic_file_sink_mt>;
    const double lines = static_cast<double>(kLines);

    const std::vector<double> alone =
        MeasureFixedInTurns(lines,
                            {Run<our_log_t>(1, ours, lineSize, name),
                             Run<st_t>(1, theirs, lineSize, name, spdlog_mode_t::kFlushEveryLine),
                             Run<st_t>(1, theirs, lineSize, name, spdlog_mode_t::kBuffered)},
                            settings);
    const std::vector<double> spread =
        MeasureFixedInTurns(lines,
                            {Run<our_log_t>(kThreads, ours, lineSize, name),
                             Run<mt_t>(kThreads, theirs, lineSize, name, spdlog_mode_t::kFlushEveryLine)},
                            settings);
    return {
        RateRow("log-file-1", "100 K adapter lines to the log file, 1 thread / spdlog file sink, flush per line",
                "lines/s", alone[0], alone[1]),
        RateRow("log-file-1-buffered", "the same / spdlog file sink, buffered", "lines/s", alone[0], alone[2]),
        RateRow("log-file-4", "the same, 4 threads / spdlog file sink with a mutex, flush per line", "lines/s",
                spread[0], spread[1]),
    };
}

}  // namespace bench
