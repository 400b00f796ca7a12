#pragma once
// The receiver of a log started without a file: messages go to standard
// output between two rules of "/".

#include "framework/logging/receiver.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace logging {
namespace receiver {

class stdout_log_file_t : public log_file_t {
public:
    stdout_log_file_t();
    ~stdout_log_file_t() override;

    void Write(const std::string& message) override;
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    // Never rotated.
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

private:
    const std::string path_;
    const std::string terminator_ = "\n";
};

}  // namespace receiver

// A new standard-output receiver; on failure two "Error: " lines are added to
// the start messages and the pointer is empty.
boost::shared_ptr<receiver::log_file_t> OpenStdoutReceiver(std::vector<std::string>& messages);

}  // namespace logging
