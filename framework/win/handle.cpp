#include "framework/win/handle.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/logging/log_section.h"

#include <utility>

namespace win {
namespace {

void LogCloseFailure(DWORD code) noexcept
{
    try {
        logging::DefaultSection().Error(exc::win_sys_exc_t("Unable to close win handle", code));
    } catch (...) {
        // Building the report can only fail for lack of memory; the handle is
        // gone either way.
    }
}

}  // namespace

win_handle_t::win_handle_t(win_handle_t&& other) noexcept : handle_(other.Release()) {}

win_handle_t& win_handle_t::operator=(win_handle_t&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

void win_handle_t::Close() noexcept
{
    const HANDLE handle = Release();
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    if (!::CloseHandle(handle))
        LogCloseFailure(::GetLastError());
}

void win_handle_t::Reset(HANDLE handle) noexcept
{
    if (handle == handle_)
        return;
    Close();
    handle_ = handle;
}

HANDLE win_handle_t::Release() noexcept
{
    return std::exchange(handle_, nullptr);
}

HANDLE* win_handle_t::InitPtr()
{
    if (!IsEmpty())
        throw exc::runtime_exc_t("Handle object is already initialized.");
    handle_ = nullptr;
    return &handle_;
}

boost::shared_ptr<win_handle_t> ShareHandle(win_handle_t&& handle)
{
    // The holder starts empty and the handle moves only once the shared count
    // exists: a failed allocation on the way leaves it with the caller.
    boost::shared_ptr<win_handle_t> shared(new win_handle_t());
    *shared = std::move(handle);
    return shared;
}

}  // namespace win
