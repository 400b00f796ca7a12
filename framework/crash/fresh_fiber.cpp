#include "framework/crash/fresh_fiber.h"

#include <windows.h>

#include <cstddef>

namespace crash {
namespace win32 {
namespace {

struct fiber_call_t {
    fiber_work_fn work;
    void* context;
    void* caller;
};

void WINAPI FiberMain(void* parameter)
{
    auto* call = static_cast<fiber_call_t*>(parameter);
    call->work(call->context);
    // A fiber routine must never return: that would end the thread.
    ::SwitchToFiber(call->caller);
}

}  // namespace

void* CurrentFiber() noexcept
{
    // GetCurrentFiber's inline form trips GCC's array-bounds check.
    void* fiber;
    __asm__("movq %%gs:%c1, %0" : "=r"(fiber) : "i"(offsetof(NT_TIB, FiberData)));
    return fiber;
}

bool RunOnFreshFiber(fiber_work_fn work, void* context) noexcept
{
    bool converted = true;
    if (!::ConvertThreadToFiber(nullptr)) {
        if (::GetLastError() != ERROR_ALREADY_FIBER)
            return false;
        converted = false;
    }
    fiber_call_t call = {work, context, CurrentFiber()};
    void* const fiber = ::CreateFiberEx(0, 0, 0, &FiberMain, &call);
    if (fiber)
        ::SwitchToFiber(fiber);
    if (converted)
        ::ConvertFiberToThread();
    return fiber != nullptr;
}

}  // namespace win32
}  // namespace crash
