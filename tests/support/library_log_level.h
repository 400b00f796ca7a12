#pragma once
// Sets the converter library's log level for one test and restores it
// afterwards, with the detail texts the log received meanwhile. Header only:
// for the converter's suites, which link the library.

#include "converter/common/library_log.h"
#include "support/log_capture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test {

class library_log_level_t {
public:
    explicit library_log_level_t(std::int32_t level) : previous_(CLibraryLog::Instance().Level())
    {
        CLibraryLog::Instance().SetLevel(level);
    }
    ~library_log_level_t() { CLibraryLog::Instance().SetLevel(previous_); }
    library_log_level_t(const library_log_level_t&) = delete;
    library_log_level_t& operator=(const library_log_level_t&) = delete;

    // The lines' texts: section prefix and indent removed.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const std::string& line : capture_.Lines()) {
            const std::size_t bar = line.find("| ");
            const std::size_t start = bar == std::string::npos ? 0 : line.find_first_not_of(' ', bar + 2);
            texts.push_back(start == std::string::npos ? std::string() : line.substr(start));
        }
        return texts;
    }
    void Clear() { capture_.Clear(); }

private:
    std::int32_t previous_;
    LogCapture capture_;
};

}  // namespace test
