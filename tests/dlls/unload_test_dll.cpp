// A DLL built on the framework, as the converter library is: the host calls it
// on threads of its own, which go on running after the host unloaded it.

#include "framework/logging/log_section.h"
#include "framework/logging/trace.h"
#include "framework/synch/thread_slot.h"
#include "framework/system/thread_context.h"

#include <windows.h>

namespace {

volatile LONG* g_destroyedValues = nullptr;

// A per-thread value whose end the host can count.
struct counted_value_t {
    ~counted_value_t()
    {
        if (g_destroyedValues)
            ::InterlockedIncrement(g_destroyedValues);
    }
};

synch::thread_slot_t<counted_value_t>& CountedValues()
{
    // Process-wide, like the framework's own slots: never destroyed.
    static auto* const slot = new synch::thread_slot_t<counted_value_t>();
    return *slot;
}

}  // namespace

// The host's counter of destroyed per-thread values; it must outlive the DLL.
extern "C" __declspec(dllexport) void UnloadTest_CountDestroyedValues(volatile LONG* counter)
{
    g_destroyedValues = counter;
}

// Logs a trace and makes the calling thread's values: its log indent, its
// thread context and one counted value.
extern "C" __declspec(dllexport) void UnloadTest_Work()
{
    logging::trace_t trace(logging::DefaultSection(), "Working on a thread of the host");
    synch::CThreadContext::Current();
    CountedValues().Get();
    trace.Done();
}
