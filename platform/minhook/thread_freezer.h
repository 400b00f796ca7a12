#pragma once
// Holds every other thread of the process still while code is patched, so no
// thread runs half-written bytes, and lets the patcher move a thread whose
// instruction pointer lies in code that changes meaning.

#include <windows.h>

#include <cstdint>
#include <vector>

namespace minhook {

class thread_freezer_t {
public:
    // Suspends every other thread, then calls `move(ip)` for each; a
    // different result becomes the thread's new instruction pointer. Asking
    // for a thread's context is what waits until it really stands, so code may
    // change once the constructor has returned. Nothing may allocate from the
    // heap while the threads stand, since one of them may hold its lock: the
    // threads are listed first and `move` must not allocate.
    template <typename Move>
    // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): a freezer is never copied nor moved.
    explicit thread_freezer_t(Move&& move) : threads_(OpenOtherThreads())
    {
        Suspend();
        for (const HANDLE thread : threads_) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL;
            if (!::GetThreadContext(thread, &context))
                continue;
            const std::uintptr_t moved = move(static_cast<std::uintptr_t>(context.Rip));
            if (moved != context.Rip) {
                context.Rip = moved;
                ::SetThreadContext(thread, &context);
            }
        }
    }

    // Lets the threads run again.
    ~thread_freezer_t();

    thread_freezer_t(const thread_freezer_t&) = delete;
    thread_freezer_t& operator=(const thread_freezer_t&) = delete;

private:
    static std::vector<HANDLE> OpenOtherThreads();
    void Suspend();

    std::vector<HANDLE> threads_;
};

}  // namespace minhook
