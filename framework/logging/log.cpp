#include "framework/logging/log.h"

#include "framework/format/format.h"
#include "framework/logging/line_clock.h"

#include <windows.h>

#include <cstdio>
#include <utility>

namespace logging {
namespace {

const char kDefaultTerminator[] = "\r\n";

// Digits of `value` right-aligned in `width` characters, padded with `fill`
// (wider values keep all their digits), as printf's "%6lu" and "%02lu".
void AppendNumber(std::string& out, unsigned long value, std::size_t width, char fill)
{
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (count < width)
        out.append(width - count, fill);
    while (count != 0)
        out += digits[--count];
}

}  // namespace

// "[dd.mm.yyyy hh:mm:ss." of the local time, rebuilt once a second; the
// milliseconds follow per line. Zone biases are whole minutes, so the
// second and the milliseconds of the system time are those of local time.
void log_t::AppendTimeStamp(std::string& out) const
{
    FILETIME system;
    LineClock()(&system);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(system.dwHighDateTime) << 32) | system.dwLowDateTime;
    const ULONGLONG second = ticks / 10000000;
    if (second != stampSecond_ || stampLength_ == 0) {
        FILETIME local;
        SYSTEMTIME now;
        if (!::FileTimeToLocalFileTime(&system, &local) || !::FileTimeToSystemTime(&local, &now))
            ::GetLocalTime(&now);
        const int length = std::snprintf(stampText_, sizeof stampText_, "[%02u.%02u.%04u %02u:%02u:%02u.", now.wDay,
                                         now.wMonth, now.wYear, now.wHour, now.wMinute, now.wSecond);
        stampLength_ = length > 0 ? static_cast<std::size_t>(length) : 0;
        stampSecond_ = second;
    }
    out.append(stampText_, stampLength_);
    AppendNumber(out, static_cast<unsigned long>(ticks / 10000 % 1000), 3, '0');
    out += "] ";
}

namespace {

const char* LevelMark(int level, bool firstLine)
{
    if (level != kWarning && level != kError)
        return "";
    if (!firstLine)
        return ">>  |";
    return level == kWarning ? "WARN|" : "ERR |";
}

const char* LevelWord(int level)
{
    switch (level) {
    case kDebug: return "";
    case kWarning: return "Warning  ";
    case kError: return "Error    ";
    default: return "Info     ";
    }
}

const char* CompactLevel(int level)
{
    switch (level) {
    case kWarning: return "Warning (3)";
    case kError: return "  Error (3)";
    case kDebug: return "   Info (5)";
    case kDetail: return "   Info (6)";
    default: return "   Info (3)";
    }
}

}  // namespace

// The log's line buffer for one write, or a string of the write's own when an
// outer write on the same thread (a receiver or filter that logs) still uses it.
class log_t::line_buffer_t {
public:
    explicit line_buffer_t(log_t& log)
        : inUse_(log.lineInUse_ ? nullptr : &log.lineInUse_), text_(inUse_ ? log.line_ : own_)
    {
        if (inUse_) {
            *inUse_ = true;
            text_.clear();
        }
    }

    ~line_buffer_t()
    {
        if (!inUse_)
            return;
        // One huge message must not keep its memory for the life of the process.
        if (text_.capacity() > kKeptCapacity)
            std::string().swap(text_);
        *inUse_ = false;
    }

    line_buffer_t(const line_buffer_t&) = delete;
    line_buffer_t& operator=(const line_buffer_t&) = delete;

    std::string& Text() { return text_; }

private:
    static constexpr std::size_t kKeptCapacity = 64 * 1024;

    bool* inUse_;
    std::string own_;
    std::string& text_;
};

// Counts the writes under way on the lock's thread; when the outermost ends,
// the receivers replaced meanwhile are released.
class log_t::write_depth_t {
public:
    explicit write_depth_t(log_t& log) : log_(log) { ++log_.writeDepth_; }

    ~write_depth_t()
    {
        if (--log_.writeDepth_ != 0 || log_.retired_.empty())
            return;
        std::vector<boost::shared_ptr<receiver::log_file_t>> retired;
        retired.swap(log_.retired_);
    }

    write_depth_t(const write_depth_t&) = delete;
    write_depth_t& operator=(const write_depth_t&) = delete;

private:
    log_t& log_;
};

log_t::log_t() = default;

boost::shared_ptr<log_t> log_t::Instance()
{
    static const boost::shared_ptr<log_t> instance(new log_t());
    return instance;
}

void log_t::Write(int level, unsigned indent, const boost::shared_ptr<format::line_format_t>& prefix,
                  const std::string& text) noexcept
{
    // The file layer's own lines while this thread writes the file for others
    // outside the lock: the file drops them anyway, and waiting for the lock
    // here could wait for a holder that waits for this very write.
    if (fileWriter_.load(std::memory_order_relaxed) == ::GetCurrentThreadId())
        return;
    try {
        receiver::handover_t handover;
        boost::shared_ptr<receiver::log_file_t> awaited;
        receiver::handover_receiver_t* handoverReceiver = nullptr;
        {
            std::lock_guard<synch::spinning_lock_t> hold(lock_);
            if (disabled_ || !prefix)
                return;
            awaited = WriteLocked(level, indent, prefix->Prefix(), text, handover, handoverReceiver);
        }
        if (awaited)
            handoverReceiver->Await(handover, fileWriter_);
    } catch (const std::exception&) {
    }
}

boost::shared_ptr<receiver::log_file_t> log_t::WriteLocked(int level, unsigned indent, const std::string& prefix,
                                                           const std::string& text, receiver::handover_t& handover,
                                                           receiver::handover_receiver_t*& awaitOn)
{
    static const std::string defaultTerminator(kDefaultTerminator);
    // Not a share of the pointer: a receiver replaced during this write is
    // kept until the write is done (retired_).
    receiver::log_file_t* const receiver = receiver_.get();
    receiver::handover_receiver_t* const handoverReceiver = handover_;
    const write_depth_t depth(*this);
    line_buffer_t line(*this);
    FormatMessage(line.Text(), level, indent, prefix, text,
                  receiver ? receiver->GetLineTerminator() : defaultTerminator);
    if (!receiver) {
        Buffer(line.Text());
        return {};
    }
    FlushBuffer(*receiver);
    if (!handoverReceiver || receiver != receiver_.get()) {
        receiver->Write(line.Text());
        CountForSizeCheck();
        return {};
    }
    // Taken first: the size check below may replace the receiver.
    boost::shared_ptr<receiver::log_file_t> awaited = receiver_;
    handoverReceiver->HandOver(line.Text(), handover);
    // Nothing from here on throws: the hand-over must be awaited.
    awaitOn = handoverReceiver;
    CountForSizeCheck();
    return awaited;
}

void log_t::Buffer(std::string message)
{
    if (buffered_.size() >= kMaxBufferedMessages) {
        ++dropped_;
        return;
    }
    buffered_.push_back(std::move(message));
}

void log_t::FlushBuffer(receiver::log_file_t& receiver)
{
    if (buffered_.empty() && dropped_ == 0)
        return;
    // Taken out first: writing may re-enter the log, which must then neither
    // write these messages again nor see the vector change under it.
    std::vector<std::string> pending;
    pending.swap(buffered_);
    std::uint64_t dropped = std::exchange(dropped_, 0);
    // One message the receiver refuses costs that message, not the backlog.
    for (const auto& message : pending) {
        if (TryWrite(receiver, message))
            CountForSizeCheck();
        else
            ++dropped;
    }
    if (dropped == 0)
        return;
    const std::string note =
        strings::Format("LOG: %1 messages were dropped while the log had no receiver or could not write them.",
                        static_cast<unsigned long long>(dropped));
    std::string message;
    FormatMessage(message, kWarning, 0, format::line_format_t().Prefix(), note, receiver.GetLineTerminator());
    if (!TryWrite(receiver, message))
        dropped_ += dropped;  // said by the next flush instead
}

bool log_t::TryWrite(receiver::log_file_t& receiver, const std::string& message) noexcept
{
    try {
        receiver.Write(message);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void log_t::CountForSizeCheck()
{
    if (!sizeCheck_ || ++messagesSinceCheck_ < kSizeCheckInterval)
        return;
    messagesSinceCheck_ = 0;
    CheckSizeLimit();
}

void log_t::CheckSizeLimit() noexcept
{
    try {
        std::lock_guard<synch::spinning_lock_t> hold(lock_);
        const auto receiver = receiver_;
        // A copy: the check logs, and a receiver or filter that logs may set
        // another check while this one runs.
        const size_check_t check = sizeCheck_;
        if (receiver && check && check(*receiver))
            WriteResumeBanner(false);
    } catch (const std::exception&) {
    }
}

void log_t::SetSizeCheck(size_check_t check)
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    sizeCheck_.swap(check);
}

bool log_t::IsSizeChecking()
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    return static_cast<bool>(sizeCheck_);
}

void log_t::SetReceiver(const boost::shared_ptr<receiver::log_file_t>& receiver)
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    // A write on this thread may still be inside the old receiver (it logged).
    if (writeDepth_ != 0 && receiver_)
        retired_.push_back(receiver_);
    receiver_ = receiver;
    handover_ = dynamic_cast<receiver::handover_receiver_t*>(receiver.get());
}

boost::shared_ptr<receiver::log_file_t> log_t::GetReceiver()
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    return receiver_;
}

void log_t::WriteResumeBanner(bool startLinesOnly)
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    // The banner never checks the size itself: a rotation in its middle
    // would cut it in two.
    size_check_t check;
    check.swap(sizeCheck_);
    struct restore_t {
        size_check_t& slot;
        size_check_t& kept;
        ~restore_t() { slot.swap(kept); }
    } restore{sizeCheck_, check};
    const boost::shared_ptr<format::line_format_t> prefix(new format::line_format_t());
    if (!startLinesOnly) {
        Write(kInfo, 0, prefix, "LOG: Resuming log session");
        Write(kInfo, 0, prefix, std::string(84, '='));
    }
    if (!startLines_.empty()) {
        // A copy: a receiver that logs could change the stored lines meanwhile.
        const std::vector<std::string> lines = startLines_;
        Write(kInfo, 0, prefix, "{");
        for (const auto& line : lines)
            Write(kInfo, 1, prefix, line);
        Write(kInfo, 0, prefix, "}");
    }
}

void log_t::SetStartLines(const std::vector<std::string>& lines)
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    startLines_ = lines;
    WriteResumeBanner(true);
}

bool log_t::IsHidingSecrets()
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    return hideSecrets_;
}

void log_t::SetHidingSecrets(bool hide)
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    hideSecrets_ = hide;
}

void log_t::SetDisabled(bool disabled)
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    disabled_ = disabled;
}

void log_t::SetLineStyle(int style)
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    lineStyle_ = style;
}

void log_t::SetTextFilter(const boost::shared_ptr<text_filter_t>& filter)
{
    std::lock_guard<synch::spinning_lock_t> hold(lock_);
    textFilter_ = filter;
}

void log_t::FormatMessage(std::string& out, int level, unsigned indent, const std::string& prefix,
                          const std::string& text, const std::string& terminator) const
{
    // Room for the whole of a one-line message, so it grows at most once.
    const std::size_t perLine = 48 + prefix.size() + 2 * static_cast<std::size_t>(indent) + terminator.size();
    out.reserve(text.size() + perLine);
    const std::string_view all(text);
    std::size_t start = 0;
    for (std::size_t line = 0;; ++line) {
        const std::size_t end = all.find('\n', start);
        const std::size_t length = end == std::string_view::npos ? std::string_view::npos : end - start;
        FormatLine(out, level, indent, prefix, all.substr(start, length), line, terminator);
        // A final "\n" ends the last line instead of opening an empty one.
        if (end == std::string_view::npos || end + 1 == text.size())
            break;
        start = end + 1;
    }
}

void log_t::FormatLine(std::string& out, int level, unsigned indent, const std::string& prefix, std::string_view line,
                       std::size_t lineNumber, const std::string& terminator) const
{
    switch (lineStyle_) {
    case 0:
        AppendTimeStamp(out);
        out += '<';
        AppendNumber(out, ::GetCurrentThreadId(), 6, ' ');
        out += "> ";
        out += prefix;
        out += LevelMark(level, lineNumber == 0);
        break;
    case 2: out += LevelWord(level); break;
    default:
        AppendTimeStamp(out);
        out += "   <";
        AppendNumber(out, ::GetCurrentThreadId() % 100, 2, '0');
        out += "> ";
        out += CompactLevel(level);
        out += "    ";
        break;
    }
    out.append(2 * static_cast<std::size_t>(indent), ' ');
    if (textFilter_)
        out += textFilter_->Filter(std::string(line));
    else
        out.append(line);
    out += terminator;
}

}  // namespace logging
