#pragma once
// The end of the log pipeline: where finished messages go (a file, standard
// output, the debugger, a host). The log calls a receiver only under its lock.

#include <string>

namespace logging {
namespace receiver {

class log_file_t {
public:
    virtual ~log_file_t() = default;

    // One finished message: all its lines, each with the terminator.
    virtual void Write(const std::string& message) = 0;
    virtual std::string GetLineTerminator() const { return "\r\n"; }
};

}  // namespace receiver
}  // namespace logging
