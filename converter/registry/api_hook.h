#pragma once
// One hook of one named function of a system library. The function is taken
// from the first of several candidate modules that exports it; the hook is
// created disabled and removed when its last owner lets it go. Owned through
// std::shared_ptr (std::make_shared) and never copied.

#include <windows.h>

#include <string>
#include <vector>

class APIHook {
public:
    // `modules` holds one or more module names separated by ";", each either
    // the bare file name of a system library, taken from the system folder
    // only, or a full path (UTF-8); any other name fails the construction.
    APIHook(const std::string& modules, const std::string& function, void* detour);
    // Removes the hook and unloads a module that the hook loaded itself.
    // Failures are logged, never thrown.
    ~APIHook();

    APIHook(const APIHook&) = delete;
    APIHook& operator=(const APIHook&) = delete;

    // Both are idempotent.
    void Enable();
    void Disable();

    // The way through to the unhooked function, for the detour.
    void* GetTrampoline() const noexcept { return trampoline_; }
    void* GetTarget() const noexcept { return target_; }

private:
    void Resolve(const std::vector<std::string>& modules, const std::string& function);
    bool ResolveIn(const std::string& module, const std::string& function);
    void Create(void* detour);
    void ReleaseModule() noexcept;

    void* trampoline_ = nullptr;
    void* target_ = nullptr;
    // Set only when this hook loaded the module.
    HMODULE module_ = nullptr;
};
