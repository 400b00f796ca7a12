#include "framework/logging/log_section.h"

#include "framework/exc/exc_base.h"
#include "framework/format/format.h"
#include "framework/strings/number_text.h"

namespace logging {
namespace {

const char kNoMessage[] = "Exception message is not available.";

// "\nAn exception was thrown from thread [<id>]." for the family, "n/a" otherwise.
std::string ThreadText(const std::exception& e)
{
    const auto* family = dynamic_cast<const exc::exc_base_t*>(&e);
    const unsigned long id = family ? family->GetThreadId() : 0;
    return strings::FormatPreservingLastError("\nAn exception was thrown from thread [%1].",
                                              id != 0 ? strings::ToString(static_cast<unsigned int>(id))
                                                      : std::string("n/a"));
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

void log_section_t::Info(unsigned indent, const std::string& text) { Write(kInfo, indent, text); }
void log_section_t::Info(const std::string& text) { Info(0, text); }
void log_section_t::Detail(unsigned indent, const std::string& text) { Write(kDetail, indent, text); }
void log_section_t::Detail(const std::string& text) { Detail(0, text); }
void log_section_t::Warning(const std::string& text) { Write(kWarning, 0, text); }
void log_section_t::Error(const std::string& text) { Write(kError, 0, text); }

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

bool log_section_t::IsHidingSecrets() const
{
    return log_ && log_->IsHidingSecrets();
}

std::string log_section_t::MaskSecret(const std::string& text) const
{
    return IsHidingSecrets() ? std::string("****") : text;
}

bool log_section_t::IsDisabled() const
{
    return dead_ || !log_;
}

log_section_t& DefaultSection()
{
    static log_section_t section;
    return section;
}

}  // namespace logging
