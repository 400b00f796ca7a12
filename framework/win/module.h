#pragma once
// A loaded module together with the function that lets it go: FreeLibrary for
// a module the framework loaded, a function that does nothing for the running
// executable, which must never be unloaded.

#include <windows.h>

#include <string>

namespace win {

class win_module_t {
public:
    // Must not throw: it runs in the destructor.
    using release_function_t = void (*)(HMODULE module);

    win_module_t() noexcept = default;
    win_module_t(release_function_t release, HMODULE module, std::wstring path) noexcept;
    // Frees the path, then releases a held module.
    ~win_module_t();

    // Copies would release the module twice.
    win_module_t(const win_module_t&) = delete;
    win_module_t& operator=(const win_module_t&) = delete;
    // The source no longer holds the module.
    win_module_t(win_module_t&& other) noexcept;
    win_module_t& operator=(win_module_t&& other) noexcept;

    // Releases a held module at once, for a builder that fails before it has
    // stored the path. The release function and the path stay; the handle
    // becomes null, so the destructor does not release the module again.
    void Free() noexcept;

    release_function_t GetReleaseFunction() const noexcept { return release_; }
    HMODULE GetHandle() const noexcept { return module_; }
    const std::wstring& GetPath() const noexcept { return path_; }

private:
    release_function_t release_ = nullptr;
    HMODULE module_ = nullptr;
    std::wstring path_;
};

}  // namespace win
