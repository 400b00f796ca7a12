#include "framework/logging/trace.h"

#include "framework/format/format.h"
#include "framework/system/thread_states.h"

namespace logging {

trace_t::trace_t(ILogSection& section, trace_mode_t mode) : quiet_(mode == trace_mode_t::quiet), section_(&section) {}

trace_t::trace_t(ILogSection& section, const std::string& text) : trace_t(section)
{
    Begin(text);
}

trace_t::~trace_t()
{
    try {
        if (threadState_)
            threadState_->Pop();
        if (!ended_)
            Fail();
    } catch (const std::exception&) {
    }
}

void trace_t::Begin(const std::string& text)
{
    text_ = text;
    section_->Detail(text);
    IncreaseThreadIndent(section_->ThreadIndent());
    begun_ = true;
    // Kept only once pushed, so the end never pops an entry that is not ours.
    const auto state = monitoring::CThreadStatesCollection::Instance()->GetCurrentThreadState();
    if (state) {
        state->Push(text);
        threadState_ = state;
    }
}

bool trace_t::End()
{
    // A trace that never began raised no indent and has nothing to end: its
    // Begin was not called or its text could not be built.
    if (ended_ || !begun_)
        return false;
    ended_ = true;
    DecreaseThreadIndent(section_->ThreadIndent());
    return true;
}

void trace_t::Done()
{
    if (End() && !quiet_)
        section_->Detail(text_ + " ok.");
}

void trace_t::DoneWithMessage(const char* format, const std::string& argument)
{
    const std::string message = strings::FormatPreservingLastError(format, argument);
    if (End() && !quiet_)
        section_->Detail(message);
}

void trace_t::Fail()
{
    if (End() && !quiet_)
        section_->Info(text_ + " Failed.");
}

void trace_t::EndSilently()
{
    End();
}

}  // namespace logging
