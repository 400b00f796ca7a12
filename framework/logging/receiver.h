#pragma once
// The end of the log pipeline: where finished messages go (a file, standard
// output, the debugger, a host). The log calls a receiver only under its lock,
// so receivers need no lock of their own; a receiver that also takes messages
// handed over (below) is written to outside that lock.

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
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

// One message handed over, owned by the caller that waits for it.
struct handover_t {
    handover_t* next = nullptr;
    // Set once the write that carried the message is over (or when the
    // message was dropped), after `failure`; the caller may look without the
    // receiver's lock.
    std::atomic<bool> done{false};
    std::exception_ptr failure;
};

// A receiver whose slow part runs outside the log's lock. The log hands each
// message over under its lock, so messages keep the order of the lock, and
// waits for it once the lock is released: while one caller writes, the others
// queue their messages, and the next write carries all of them.
class handover_receiver_t {
public:
    // Called under the log's lock. A message that arrives from the thread
    // that is writing for the receiver is dropped (marked done at once).
    // Once this returns, Await must follow before `handover` goes away.
    virtual void HandOver(const std::string& message, handover_t& handover) = 0;
    // Called after the log's lock is released: returns once the message has
    // reached its destination, and throws what the write that carried it
    // threw. While the calling thread writes for others, `writer` holds its
    // thread id, so the owner can tell that thread's own messages apart.
    virtual void Await(handover_t& handover, std::atomic<unsigned long>& writer) = 0;

protected:
    ~handover_receiver_t() = default;
};

}  // namespace receiver
}  // namespace logging
