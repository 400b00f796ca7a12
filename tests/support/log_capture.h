#pragma once
// Captures what the process log writes while the object lives, and puts the
// previous receiver back afterwards.

#include "framework/logging/log.h"

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace test {

// The lines of a log text without their "\r\n" terminators; a last line
// without one counts too.
std::vector<std::string> SplitLogLines(const std::string& text);

class LogCapture {
public:
    explicit LogCapture(boost::shared_ptr<logging::log_t> log = logging::log_t::Instance());
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Whole lines as written, without their terminator.
    std::vector<std::string> RawLines() const;
    // The lines from the section prefix on: time stamp and thread id removed.
    std::vector<std::string> Lines() const;
    void Clear();

private:
    class Receiver;

    boost::shared_ptr<logging::log_t> log_;
    boost::shared_ptr<Receiver> receiver_;
    boost::shared_ptr<logging::receiver::log_file_t> previous_;
};

}  // namespace test
