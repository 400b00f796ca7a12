#pragma once
// A scoped trace line: writes the start of an operation, indents what is logged
// while it runs, and ends with "<text> ok." or "<text> Failed.". An operation
// left by an exception, or never confirmed with Done, ends as failed. A trace
// that never began (its text threw before Begin ran) ends silently.

#include "framework/logging/log_section.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace monitoring {
class CThreadState;
}

namespace logging {

class i_trace_t {
public:
    virtual ~i_trace_t() = default;
    virtual void EndSilently() = 0;
    virtual void Done() = 0;
    virtual void Fail() = 0;
};

// A quiet trace writes its start line but no end line.
enum class trace_mode_t { normal, quiet };

class trace_t : public i_trace_t {
public:
    // Made first, then started with Begin.
    explicit trace_t(ILogSection& section, trace_mode_t mode = trace_mode_t::normal);
    // Made and started at once.
    trace_t(ILogSection& section, const std::string& text);
    ~trace_t() override;
    trace_t(const trace_t&) = delete;
    trace_t& operator=(const trace_t&) = delete;

    void Begin(const std::string& text);
    void Done() override;
    // Ends with the formatted message in place of "<text> ok.".
    void DoneWithMessage(const char* format, const std::string& argument);
    void Fail() override;
    void EndSilently() override;

private:
    // Marks the trace ended and restores the indent; false when it already was
    // or never began.
    bool End();

    bool quiet_;
    bool begun_ = false;
    bool ended_ = false;
    ILogSection* section_;
    std::string text_;
    boost::shared_ptr<monitoring::CThreadState> threadState_;
};

}  // namespace logging
