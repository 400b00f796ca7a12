#include "framework/logging/log_section.h"

#include "framework/exc/exc_base.h"
#include "framework/format/format.h"

namespace logging {
namespace {

const char kNoMessage[] = "Exception message is not available.";

// "\nAn exception was thrown from thread [<id>]." for the family, "n/a" otherwise.
std::string ThreadText(const std::exception& e)
{
    const auto* family = dynamic_cast<const exc::exc_base_t*>(&e);
    const unsigned int id = family ? family->GetThreadId() : 0;
    return id != 0 ? strings::FormatPreservingLastError("\nAn exception was thrown from thread [%1].", id)
                   : strings::FormatPreservingLastError("\nAn exception was thrown from thread [%1].", "n/a");
}

}  // namespace

log_section_t::log_section_t() : log_section_t(std::string()) {}

log_section_t::log_section_t(const std::string& name) : log_section_t(name, log_t::Instance()) {}

log_section_t::log_section_t(const std::string& name, const boost::shared_ptr<log_t>& log)
    : lineFormat_(new format::line_format_t(name)), log_(log)
{
}

log_section_t::~log_section_t()
{
    dead_ = true;
    log_.reset();
    lineFormat_.reset();
}

void log_section_t::Write(int level, unsigned indent, const std::string& text)
{
    if (log_)
        log_->Write(level, indent, lineFormat_, text);
}

void log_section_t::Info(unsigned indent, const std::string& text)
{
    Write(kInfo, indent, text);
}
void log_section_t::Info(const std::string& text)
{
    Info(GetThreadIndent(ThreadIndent()), text);
}
void log_section_t::Detail(unsigned indent, const std::string& text)
{
    Write(kDetail, indent, text);
}
void log_section_t::Detail(const std::string& text)
{
    Detail(GetThreadIndent(ThreadIndent()), text);
}
void log_section_t::Debug(unsigned, const std::string&) {}
void log_section_t::Debug(const std::string& text)
{
    Debug(GetThreadIndent(ThreadIndent()), text);
}
void log_section_t::Warning(const std::string& text)
{
    Write(kWarning, 0, text);
}
void log_section_t::Error(const std::string& text)
{
    Write(kError, 0, text);
}

void log_section_t::Warning(const std::string& text, const std::exception& e)
{
    const char* what = e.what();
    Warning(what ? text + "\n" + what : text);
}

void log_section_t::Warning(const std::exception& e)
{
    const char* what = e.what();
    if (what)
        Warning(std::string(what));
    else
        Error(std::string(kNoMessage));
}

void log_section_t::Error(const std::exception& e)
{
    const char* what = e.what();
    Error(std::string(what ? what : kNoMessage) + ThreadText(e));
}

void log_section_t::Error(const std::string& text, const std::exception& e)
{
    const char* what = e.what();
    Error(text + (what ? "\n" + std::string(what) : std::string()) + ThreadText(e));
}

bool log_section_t::IsHidingSecrets()
{
    return log_ && log_->IsHidingSecrets();
}

std::string log_section_t::MaskSecret(const std::string& text)
{
    return IsHidingSecrets() ? std::string("****") : text;
}

bool log_section_t::IsDisabled()
{
    return dead_ || !log_;
}

thread_indent_t& log_section_t::ThreadIndent()
{
    if (log_)
        return log_->ThreadIndent();
    // A section without a log still answers; its indent goes nowhere.
    static thread_indent_t detached;
    return detached;
}

log_section_t& DefaultSection()
{
    // Never destroyed: whatever is released at exit after it may still log.
    static log_section_t* const section = new log_section_t();
    return *section;
}

void LogError(const std::exception& e)
{
    log_section_t section;
    const char* what = e.what();
    section.Error(std::string(what ? what : kNoMessage));
}

void LogErrorWithException(const std::string& text, const std::exception& e)
{
    log_section_t section;
    section.Error(text);
    const char* what = e.what();
    section.Error(std::string(what ? what : kNoMessage));
}

void LogErrorWithException(const char* format, const std::string& argument, const std::exception& e)
{
    LogErrorWithException(strings::FormatPreservingLastError(format, argument), e);
}

void LogWarning(const char* format, const std::string& argument, const std::exception& e)
{
    DefaultSection().Warning(strings::FormatPreservingLastError(format, argument), e);
}

void LogError(const char* format, const std::string& argument, const std::exception& e)
{
    DefaultSection().Error(strings::FormatPreservingLastError(format, argument), e);
}

}  // namespace logging
