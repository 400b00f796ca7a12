#pragma once
// The end of the log pipeline: where finished messages go (a file, standard
// output, the debugger, a host). The log calls a receiver only under its lock,
// so receivers need no lock of their own.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace util {
class zip_writer_t;
}

namespace logging {
namespace receiver {

class log_file_t {
public:
    // One finished message: all its lines, each with the terminator.
    virtual void Write(const std::string& message) = 0;
    virtual const std::string& GetPath() const = 0;
    virtual const std::string& GetLineTerminator() const = 0;
    virtual std::uint64_t GetSize() = 0;
    // Moves the receiver's contents into the archive and empties it.
    virtual void Rotate(const boost::shared_ptr<util::zip_writer_t>& archive) = 0;
    virtual ~log_file_t() = default;

protected:
    bool flushAfterWrite_ = false;
};

}  // namespace receiver
}  // namespace logging
