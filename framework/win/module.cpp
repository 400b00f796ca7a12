#include "framework/win/module.h"

#include <utility>

namespace win {

win_module_t::win_module_t(release_function_t release, HMODULE module, std::wstring path) noexcept
    : release_(release), module_(module), path_(std::move(path))
{
}

win_module_t::~win_module_t()
{
    std::wstring().swap(path_);
    Free();
}

win_module_t::win_module_t(win_module_t&& other) noexcept
    : release_(other.release_), module_(std::exchange(other.module_, nullptr)), path_(std::move(other.path_))
{
}

win_module_t& win_module_t::operator=(win_module_t&& other) noexcept
{
    if (this != &other) {
        Free();
        release_ = other.release_;
        module_ = std::exchange(other.module_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

void win_module_t::Free() noexcept
{
    const HMODULE module = std::exchange(module_, nullptr);
    if (module != nullptr && release_ != nullptr)
        release_(module);
}

}  // namespace win
