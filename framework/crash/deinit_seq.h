#pragma once
// Crash handlers: work that must still run after a crash dump was written,
// in a fixed order, before the process ends.

#include <boost/shared_ptr.hpp>

#include <map>
#include <mutex>

namespace crash {

class ICrashHandler {
public:
    virtual ~ICrashHandler() = default;
    virtual void Run() = 0;
};

class deinit_seq_t {
public:
    // A handler with the same key is replaced.
    void Add(int key, const boost::shared_ptr<ICrashHandler>& handler);
    void Remove(int key);

    // Runs the handlers in ascending key order under the sequence's lock. A
    // failing handler ends the run; it is logged and nothing propagates.
    void Execute() noexcept;

private:
    std::mutex lock_;
    std::map<int, boost::shared_ptr<ICrashHandler>> handlers_;
};

}  // namespace crash
