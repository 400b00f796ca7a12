#pragma once
// The detours of the registry handler: one per intercepted function, each with
// the function's own signature, reporting the call to the registered
// callbacks around the unchanged function.

#include <windows.h>

#include <atomic>
#include <vector>

namespace Windows {
namespace detail {

struct intercepted_function_t {
    const char* name;
    void* detour;
    // Where the installer stores the hook's trampoline for the detour.
    std::atomic<void*>* original;
};

// The 28 functions in install order.
const std::vector<intercepted_function_t>& InterceptedFunctions();

// Waits until no detour runs on another thread, at most `milliseconds`; false
// when some still did at the end. Detours of the calling thread itself (a
// callback that ends the handler) are not waited for.
bool WaitForDetours(DWORD milliseconds);

}  // namespace detail
}  // namespace Windows
