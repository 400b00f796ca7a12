#pragma once
// Named log sections: the way code writes to the process log. Warnings and
// errors are written at indent 0; a text is split into lines at "\n".

#include "framework/logging/line_format.h"
#include "framework/logging/log.h"

#include <boost/shared_ptr.hpp>

#include <exception>
#include <string>

namespace logging {

class log_section_t {
public:
    log_section_t();
    explicit log_section_t(const std::string& name);
    log_section_t(const std::string& name, const boost::shared_ptr<log_t>& log);
    virtual ~log_section_t();
    log_section_t(const log_section_t&) = delete;
    log_section_t& operator=(const log_section_t&) = delete;

    virtual void Info(unsigned indent, const std::string& text);
    virtual void Info(const std::string& text);
    virtual void Detail(unsigned indent, const std::string& text);
    virtual void Detail(const std::string& text);
    virtual void Warning(const std::string& text, const std::exception& e);
    virtual void Warning(const std::exception& e);
    virtual void Warning(const std::string& text);
    virtual void Error(const std::exception& e);
    virtual void Error(const std::string& text, const std::exception& e);
    virtual void Error(const std::string& text);

    virtual bool IsHidingSecrets() const;
    virtual std::string MaskSecret(const std::string& text) const;
    virtual bool IsDisabled() const;

protected:
    void Write(int level, unsigned indent, const std::string& text);

private:
    boost::shared_ptr<format::line_format_t> lineFormat_;
    boost::shared_ptr<log_t> log_;
    bool dead_ = false;
};

// The unnamed section most framework code writes to.
log_section_t& DefaultSection();

}  // namespace logging
