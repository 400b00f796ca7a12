// The cost of one log line without I/O: a line through a section of the
// process log into a receiver that only counts bytes, against spdlog with a
// sink that formats the same line layout and counts bytes. Alone and with
// four threads writing through one section (spdlog's sink then locks a mutex,
// as ours keeps lines whole with its lock).

#include "bench/cases.h"
#include "bench/spread.h"
#include "framework/logging/log.h"
#include "framework/logging/log_section.h"
#include "framework/logging/receiver.h"

#include <boost/make_shared.hpp>

#include <spdlog/details/null_mutex.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>

namespace bench {
namespace {

const char kSectionName[] = "NetConfig";
// The text arrives formatted: the formatter has its own case.
const char kText[] = "Adapter found with pciSlotNumber == 7 and name Ethernet0";
// Our file line layout: "[dd.mm.yyyy hh:mm:ss.mmm] <thread> name     | text" and CR LF.
const char kSpdlogPattern[] = "[%d.%m.%Y %H:%M:%S.%e] <%6t> %-9!n| %v";
const unsigned kThreads = 4;

class counting_receiver_t : public logging::receiver::log_file_t {
public:
    void Write(const std::string& message) override { bytes_ += message.size(); }
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return bytes_; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

private:
    std::string path_ = "counting receiver";
    std::string terminator_ = "\r\n";
    std::uint64_t bytes_ = 0;
};

template <typename Mutex>
class counting_sink_t : public spdlog::sinks::base_sink<Mutex> {
public:
    std::uint64_t Bytes() const { return bytes_; }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        spdlog::memory_buf_t line;
        this->formatter_->format(message, line);
        bytes_ += line.size();
    }
    void flush_() override {}

private:
    std::uint64_t bytes_ = 0;
};

struct our_log_t {
    boost::shared_ptr<counting_receiver_t> receiver = boost::make_shared<counting_receiver_t>();
    boost::shared_ptr<logging::log_t> log = boost::make_shared<logging::log_t>();
    logging::log_section_t section{kSectionName, log};

    our_log_t() { log->SetReceiver(receiver); }
};

template <typename Mutex>
struct spdlog_log_t {
    std::shared_ptr<counting_sink_t<Mutex>> sink = std::make_shared<counting_sink_t<Mutex>>();
    spdlog::logger logger{kSectionName, sink};

    spdlog_log_t()
    {
        logger.set_formatter(
            std::make_unique<spdlog::pattern_formatter>(kSpdlogPattern, spdlog::pattern_time_type::local, "\r\n"));
    }
};

// Both sides must write lines of the same length, or they do different work.
void CheckSameLine()
{
    our_log_t ours;
    spdlog_log_t<spdlog::details::null_mutex> theirs;
    ours.section.Info(kText);
    theirs.logger.info(kText);
    Check(ours.receiver->GetSize() == theirs.sink->Bytes(),
          "our line and spdlog's differ in length: " + std::to_string(ours.receiver->GetSize()) + " and " +
              std::to_string(theirs.sink->Bytes()) + " bytes");
}

template <typename Mutex>
row_t MeasureLines(unsigned threads, const std::string& title, const settings_t& settings)
{
    const std::string text = kText;
    const auto ours = [&](std::uint64_t count) {
        our_log_t log;
        const double seconds = TimeSpread(threads, count, [&](std::uint64_t) { log.section.Info(text); });
        Consume(log.receiver->GetSize());
        return seconds;
    };
    const auto reference = [&](std::uint64_t count) {
        spdlog_log_t<Mutex> log;
        const double seconds = TimeSpread(threads, count, [&](std::uint64_t) { log.logger.info(text); });
        Consume(log.sink->Bytes());
        return seconds;
    };
    const std::vector<double> rates = MeasureInTurns({ours, reference}, settings);
    return RateRow(threads == 1 ? "log-line-1" : "log-line-4", title, "lines/s", rates[0], rates[1]);
}

}  // namespace

std::vector<row_t> LogLineCase(const settings_t& settings)
{
    CheckSameLine();
    return {
        MeasureLines<spdlog::details::null_mutex>(
            1, "log line through a section, counting receiver, 1 thread / spdlog, formatting sink", settings),
        MeasureLines<std::mutex>(kThreads, "the same, 4 threads, one section / spdlog, formatting sink with a mutex",
                                 settings),
    };
}

}  // namespace bench
