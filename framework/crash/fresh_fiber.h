#pragma once
// Running work on a fresh fiber of the calling thread: after a stack
// overflow the thread's own stack has no room left for anything.

namespace crash {
namespace win32 {

// The running fiber (GetCurrentFiber); meaningful only on a fiber.
void* CurrentFiber() noexcept;

using fiber_work_fn = void (*)(void* context);

// Runs work(context) on a new fiber with the default stack size and comes
// back to the caller's fiber afterwards. A thread that was no fiber before is
// none afterwards. The work must not throw. False, with nothing run, when no fiber could be made. The
// new fiber is not deleted: its stack may still hold what the work left.
bool RunOnFreshFiber(fiber_work_fn work, void* context) noexcept;

}  // namespace win32
}  // namespace crash
