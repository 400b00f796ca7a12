/*
 * Keeps crash handlers in a key-ordered map guarded by one mutex. Add and Remove may run on any
 * thread; Execute holds the same lock for its whole run, so other threads wait in Add or Remove
 * until the run ends.
 */
#include "framework/crash/deinit_seq.h"

#include "framework/logging/log_section.h"
#include "framework/logging/trace.h"

namespace crash {

void deinit_seq_t::Add(int key, const boost::shared_ptr<ICrashHandler>& handler)
{
    const std::lock_guard<std::mutex> guard(lock_);
    handlers_[key] = handler;
}

void deinit_seq_t::Remove(int key)
{
    const std::lock_guard<std::mutex> guard(lock_);
    handlers_.erase(key);
}

void deinit_seq_t::Execute() noexcept
{
    try {
        // The trace logs the start; DoneWithMessage is reached only when every handler has run
        // without throwing.
        logging::trace_t trace(logging::DefaultSection(), "Executing crash handlers.");
        const std::lock_guard<std::mutex> guard(lock_);
        for (const auto& entry : handlers_) {
            // The handler stays alive while it runs even if it removes itself.
            const boost::shared_ptr<ICrashHandler> handler = entry.second;
            handler->Run();
        }
        trace.DoneWithMessage("%1", "Crash handlers were successfully executed.");
    } catch (const std::exception& e) {
        logging::LogErrorWithException("Crash handlers cannot be executed.", e);
    }
}

}  // namespace crash
