#pragma once
// Log sections: the way code writes to the process log. A section carries a
// short name shown in each of its lines. Warnings and errors are written at
// indent 0, info and detail at the calling thread's indent unless given one.

#include "framework/logging/line_format.h"
#include "framework/logging/log.h"
#include "framework/logging/thread_indent.h"

#include <boost/shared_ptr.hpp>

#include <exception>
#include <string>

namespace logging {

class ILogSection {
public:
    virtual ~ILogSection() = default;
    virtual void Info(unsigned indent, const std::string& text) = 0;
    virtual void Info(const std::string& text) = 0;
    virtual void Detail(unsigned indent, const std::string& text) = 0;
    virtual void Detail(const std::string& text) = 0;
    virtual void Debug(unsigned indent, const std::string& text) = 0;
    virtual void Debug(const std::string& text) = 0;
    virtual void Warning(const std::string& text, const std::exception& e) = 0;
    virtual void Warning(const std::exception& e) = 0;
    virtual void Warning(const std::string& text) = 0;
    virtual void Error(const std::exception& e) = 0;
    virtual void Error(const std::string& text, const std::exception& e) = 0;
    virtual void Error(const std::string& text) = 0;
    virtual bool IsHidingSecrets() = 0;
    // "****" while the log hides secrets, else the text itself.
    virtual std::string MaskSecret(const std::string& text) = 0;
    virtual bool IsDisabled() = 0;
    virtual thread_indent_t& ThreadIndent() = 0;
};

class log_section_t : public ILogSection {
public:
    log_section_t();
    explicit log_section_t(const std::string& name);
    log_section_t(const std::string& name, const boost::shared_ptr<log_t>& log);
    ~log_section_t() override;
    log_section_t(const log_section_t&) = delete;
    log_section_t& operator=(const log_section_t&) = delete;

    void Info(unsigned indent, const std::string& text) override;
    void Info(const std::string& text) override;
    void Detail(unsigned indent, const std::string& text) override;
    void Detail(const std::string& text) override;
    // The base section writes no debug entries; derived sections may.
    void Debug(unsigned indent, const std::string& text) override;
    void Debug(const std::string& text) override;
    void Warning(const std::string& text, const std::exception& e) override;
    void Warning(const std::exception& e) override;
    void Warning(const std::string& text) override;
    void Error(const std::exception& e) override;
    void Error(const std::string& text, const std::exception& e) override;
    void Error(const std::string& text) override;
    bool IsHidingSecrets() override;
    std::string MaskSecret(const std::string& text) override;
    bool IsDisabled() override;
    thread_indent_t& ThreadIndent() override;

protected:
    void Write(int level, unsigned indent, const std::string& text);

private:
    boost::shared_ptr<format::line_format_t> lineFormat_;
    boost::shared_ptr<log_t> log_;
    bool dead_ = false;
};

// The unnamed section most framework code writes to.
log_section_t& DefaultSection();

// what() as one error entry through a temporary unnamed section.
void LogError(const std::exception& e);
// Two error entries: the text, then what().
void LogErrorWithException(const std::string& text, const std::exception& e);
void LogErrorWithException(const char* format, const std::string& argument, const std::exception& e);
// The formatted text and the exception through the default section.
void LogWarning(const char* format, const std::string& argument, const std::exception& e);
void LogError(const char* format, const std::string& argument, const std::exception& e);

}  // namespace logging
