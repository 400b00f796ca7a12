#pragma once
// The process-wide log: turns entries into finished lines and hands them to one
// receiver, keeping them in memory while no receiver exists.

#include "framework/logging/line_format.h"
#include "framework/logging/receiver.h"

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace logging {

enum Level : int { kDebug = 0, kDetail = 1, kInfo = 2, kWarning = 3, kError = 4 };

class log_t {
public:
    log_t();
    log_t(const log_t&) = delete;
    log_t& operator=(const log_t&) = delete;

    static boost::shared_ptr<log_t> Instance();

    // Never throws: a message that cannot be written is lost.
    void Write(int level, unsigned indent, const boost::shared_ptr<format::line_format_t>& prefix,
               const std::string& text) noexcept;
    void SetReceiver(const boost::shared_ptr<receiver::log_file_t>& receiver);
    boost::shared_ptr<receiver::log_file_t> GetReceiver();

    bool IsHidingSecrets();
    void SetHidingSecrets(bool hide);

private:
    std::string FormatMessage(int level, unsigned indent, const std::string& prefix, const std::string& text,
                              const std::string& terminator) const;

    std::recursive_mutex lock_;
    boost::shared_ptr<receiver::log_file_t> receiver_;
    bool hideSecrets_ = false;
    std::vector<std::string> buffered_;
};

}  // namespace logging
