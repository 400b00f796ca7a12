#pragma once
// The process-wide table of thread state records. A record holds the stack of
// operations its thread is in: a scoped log trace pushes {tick count, text}
// when it begins and pops it when it ends, on threads that registered a record.
//
// How a trace uses it:
//   state = monitoring::CThreadStatesCollection::Instance()->GetCurrentThreadState();
//   if (state) state->Push(text);   // at Begin
//   if (state) state->Pop();        // at the trace's end

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

namespace monitoring {

struct thread_operation_t {
    std::uint32_t tick = 0;  // GetTickCount() when the operation began
    std::string text;
};

// Changed only by its own thread, and not locked.
class CThreadState {
public:
    explicit CThreadState(std::uint32_t threadId);
    CThreadState(const CThreadState&) = delete;
    CThreadState& operator=(const CThreadState&) = delete;

    std::uint32_t GetThreadId() const { return threadId_; }

    void Push(const std::string& text);
    // Removes the top entry; an empty stack stays empty.
    void Pop();
    // Bottom first, the innermost operation last.
    const std::vector<thread_operation_t>& GetOperations() const { return operations_; }

private:
    std::uint32_t threadId_;
    std::vector<thread_operation_t> operations_;
};

class CThreadStatesCollection {
public:
    CThreadStatesCollection();
    CThreadStatesCollection(const CThreadStatesCollection&) = delete;
    CThreadStatesCollection& operator=(const CThreadStatesCollection&) = delete;

    // The process-wide collection, made on first use; the pointer is never
    // empty after the call. Released at process exit.
    static const boost::shared_ptr<CThreadStatesCollection>& Instance();

    // The calling thread's record, or empty when it registered none.
    boost::shared_ptr<CThreadState> GetCurrentThreadState() const;
    boost::shared_ptr<CThreadState> GetThreadState(std::uint32_t threadId) const;

    // False, and the existing record kept, when the thread already has one.
    bool AddThreadState(const boost::shared_ptr<CThreadState>& state);
    // Removes the thread's entry only when it is this very record, so a record
    // left over from an ended thread cannot remove one of a thread that reuses
    // the id.
    bool RemoveThreadState(const boost::shared_ptr<CThreadState>& state);

    std::string GetName() const;
    void SetName(const std::string& name);
    bool IsEnabled() const;
    void SetEnabled(bool enabled);

private:
    mutable std::shared_mutex lock_;
    std::map<std::uint32_t, boost::shared_ptr<CThreadState>> states_;
    std::string name_;
    bool enabled_ = true;
};

// Registers a record for the calling thread while it lives. When the thread
// already had a record, that one is used and left registered afterwards.
class CThreadStateRegistration {
public:
    CThreadStateRegistration();
    ~CThreadStateRegistration();
    CThreadStateRegistration(const CThreadStateRegistration&) = delete;
    CThreadStateRegistration& operator=(const CThreadStateRegistration&) = delete;

    const boost::shared_ptr<CThreadState>& GetState() const { return state_; }

private:
    boost::shared_ptr<CThreadStatesCollection> collection_;
    boost::shared_ptr<CThreadState> state_;
    bool added_ = false;
};

}  // namespace monitoring
