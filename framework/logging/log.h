#pragma once
// The process-wide log: turns each entry (level, indent, section prefix, text)
// into finished lines and hands them to its one receiver. While no receiver
// exists it keeps messages in memory, up to a fixed number.

#include "framework/logging/line_format.h"
#include "framework/logging/receiver.h"
#include "framework/logging/thread_indent.h"
#include "framework/synch/spinning_lock.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

enum Level : int { kDebug = 0, kDetail = 1, kInfo = 2, kWarning = 3, kError = 4 };

// Rewrites a line's text before it is written.
class text_filter_t {
public:
    virtual ~text_filter_t() = default;
    virtual std::string Filter(const std::string& text) = 0;
};

class log_t {
public:
    // Messages kept while no receiver exists; later ones are counted and dropped
    // so a log whose receiver never comes cannot grow without bound.
    static constexpr std::size_t kMaxBufferedMessages = 10000;
    // Messages handed to the receiver between two size checks.
    static constexpr std::uint64_t kSizeCheckInterval = 1000;

    log_t();
    log_t(const log_t&) = delete;
    log_t& operator=(const log_t&) = delete;

    // The process log, made on first use.
    static boost::shared_ptr<log_t> Instance();

    // Never throws: a message that cannot be written is lost.
    // The prefix belongs to the calling section, which lives through its call.
    void Write(int level, unsigned indent, const boost::shared_ptr<format::line_format_t>& prefix,
               const std::string& text) noexcept;

    // Buffered messages reach the new receiver with the next Write.
    void SetReceiver(const boost::shared_ptr<receiver::log_file_t>& receiver);
    boost::shared_ptr<receiver::log_file_t> GetReceiver();

    // "LOG: Resuming log session" and a rule unless startLinesOnly, then the
    // stored start lines in braces.
    void WriteResumeBanner(bool startLinesOnly);
    void SetStartLines(const std::vector<std::string>& lines);

    // Rotates the receiver's file when it has reached its limit: true when it
    // did. May throw; the file then stays as it is until the next check. The
    // log knows no files: start-up hands it the check of its file receiver.
    using size_check_t = std::function<bool(receiver::log_file_t& receiver)>;

    // Runs the size check on the receiver and, after a rotation, writes the
    // resume banner. Never throws: a failed check leaves the file as it is
    // until the next one.
    void CheckSizeLimit() noexcept;
    // Every kSizeCheckInterval-th message handed to the receiver runs
    // CheckSizeLimit; an empty check switches the checks off.
    void SetSizeCheck(size_check_t check);
    bool IsSizeChecking();

    bool IsHidingSecrets();
    void SetHidingSecrets(bool hide);
    void SetDisabled(bool disabled);
    // 0 is the file style; 1 and 2 are compact styles.
    void SetLineStyle(int style);
    void SetTextFilter(const boost::shared_ptr<text_filter_t>& filter);

    thread_indent_t& ThreadIndent() { return indent_; }

private:
    class line_buffer_t;
    class write_depth_t;

    // Formats the message and hands it to the receiver, or buffers it; with a
    // receiver that takes messages handed over, returns it, and its hand-over
    // side in `awaitOn`, to be waited for once the lock is released.
    boost::shared_ptr<receiver::log_file_t> WriteLocked(int level, unsigned indent, const std::string& prefix,
                                                        const std::string& text, receiver::handover_t& handover,
                                                        receiver::handover_receiver_t*& awaitOn);
    void FormatMessage(std::string& out, int level, unsigned indent, const std::string& prefix, const std::string& text,
                       const std::string& terminator) const;
    void FormatLine(std::string& out, int level, unsigned indent, const std::string& prefix, std::string_view text,
                    std::size_t lineNumber, const std::string& terminator) const;
    void AppendTimeStamp(std::string& out) const;
    void Buffer(std::string message);
    // Hands the buffered messages to the receiver, then one warning with the
    // number of messages dropped on the way.
    void FlushBuffer(receiver::log_file_t& receiver);
    static bool TryWrite(receiver::log_file_t& receiver, const std::string& message) noexcept;
    void CountForSizeCheck();

    // Held for the formatting of one message, so a waiter spins rather than
    // sleeps.
    synch::spinning_lock_t lock_;
    boost::shared_ptr<receiver::log_file_t> receiver_;
    // The receiver's hand-over side, when it has one.
    receiver::handover_receiver_t* handover_ = nullptr;
    // Receivers replaced while a write on the lock's thread was still using
    // them; released when the outermost write ends.
    std::vector<boost::shared_ptr<receiver::log_file_t>> retired_;
    unsigned writeDepth_ = 0;
    // The thread that writes the receiver's file for the others, outside the
    // lock; 0 when none does.
    std::atomic<unsigned long> fileWriter_{0};
    thread_indent_t indent_;
    int lineStyle_ = 0;
    bool disabled_ = false;
    bool hideSecrets_ = false;
    // Empty while the log checks no size.
    size_check_t sizeCheck_;
    std::uint64_t messagesSinceCheck_ = 0;
    boost::shared_ptr<text_filter_t> textFilter_;
    std::vector<std::string> buffered_;
    std::uint64_t dropped_ = 0;
    std::vector<std::string> startLines_;
    // Every message is formatted here, under the lock, unless a write on the
    // lock's thread is already using it.
    std::string line_;
    bool lineInUse_ = false;
    // The time stamp's text up to the milliseconds, and its second.
    mutable unsigned long long stampSecond_ = 0;
    mutable char stampText_[32] = {};
    mutable std::size_t stampLength_ = 0;
};

}  // namespace logging
