#include "framework/logging/log.h"

#include <windows.h>

#include <iomanip>
#include <sstream>

namespace logging {
namespace {

void WriteTimeStamp(std::ostringstream& out)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    out << std::setfill('0') << '[' << std::setw(2) << now.wDay << '.' << std::setw(2) << now.wMonth << '.'
        << std::setw(4) << now.wYear << ' ' << std::setw(2) << now.wHour << ':' << std::setw(2) << now.wMinute
        << ':' << std::setw(2) << now.wSecond << '.' << std::setw(3) << now.wMilliseconds << "] "
        << std::setfill(' ');
}

const char* LevelMark(int level, bool firstLine)
{
    if (level != kWarning && level != kError)
        return "";
    if (!firstLine)
        return ">>  |";
    return level == kWarning ? "WARN|" : "ERR |";
}

}  // namespace

log_t::log_t() = default;

boost::shared_ptr<log_t> log_t::Instance()
{
    static const boost::shared_ptr<log_t> instance(new log_t());
    return instance;
}

void log_t::Write(int level, unsigned indent, const boost::shared_ptr<format::line_format_t>& prefix,
                  const std::string& text) noexcept
{
    try {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!prefix)
            return;
        const std::string terminator = receiver_ ? receiver_->GetLineTerminator() : std::string("\r\n");
        std::string message = FormatMessage(level, indent, prefix->Prefix(), text, terminator);
        if (!receiver_) {
            buffered_.push_back(std::move(message));
            return;
        }
        // Take the buffer out first: writing it may re-enter the log.
        std::vector<std::string> pending;
        pending.swap(buffered_);
        const auto receiver = receiver_;
        for (const auto& earlier : pending)
            receiver->Write(earlier);
        receiver->Write(message);
    } catch (const std::exception&) {
    }
}

void log_t::SetReceiver(const boost::shared_ptr<receiver::log_file_t>& receiver)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    receiver_ = receiver;
}

boost::shared_ptr<receiver::log_file_t> log_t::GetReceiver()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return receiver_;
}

bool log_t::IsHidingSecrets()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return hideSecrets_;
}

void log_t::SetHidingSecrets(bool hide)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    hideSecrets_ = hide;
}

std::string log_t::FormatMessage(int level, unsigned indent, const std::string& prefix, const std::string& text,
                                 const std::string& terminator) const
{
    std::ostringstream out;
    const std::string indentText(2 * static_cast<std::size_t>(indent), ' ');
    std::size_t start = 0;
    for (int line = 0;; ++line) {
        const std::size_t end = text.find('\n', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        WriteTimeStamp(out);
        out << '<' << std::setw(6) << ::GetCurrentThreadId() << "> " << prefix << LevelMark(level, line == 0)
            << indentText << part << terminator;
        if (end == std::string::npos || end + 1 == text.size())
            break;
        start = end + 1;
    }
    return out.str();
}

}  // namespace logging
