#pragma once
// The one owner of a kernel handle. Null and INVALID_HANDLE_VALUE both mean
// "no handle"; closing never throws, a failed close is logged instead.

#include <boost/shared_ptr.hpp>

#include <windows.h>

namespace win {

class win_handle_t {
public:
    win_handle_t() noexcept = default;
    explicit win_handle_t(HANDLE handle) noexcept : handle_(handle) {}
    ~win_handle_t() { Close(); }

    win_handle_t(const win_handle_t&) = delete;
    win_handle_t& operator=(const win_handle_t&) = delete;
    // The source is left empty.
    win_handle_t(win_handle_t&& other) noexcept;
    // Closes the handle held so far, then takes over the source's.
    win_handle_t& operator=(win_handle_t&& other) noexcept;

    // Leaves the holder null in every case; a failing CloseHandle becomes one
    // error entry in the default log section.
    void Close() noexcept;
    // Closes the current handle and takes ownership of the new one.
    void Reset(HANDLE handle) noexcept;
    // Gives up ownership without closing; the holder becomes null.
    HANDLE Release() noexcept;

    // Where a Windows call can store a new handle. Throws exc::runtime_exc_t
    // "Handle object is already initialized." when a handle is held, so an open
    // handle is never overwritten and lost.
    HANDLE* InitPtr();

    HANDLE Get() const noexcept { return handle_; }
    bool IsEmpty() const noexcept { return handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE; }
    explicit operator bool() const noexcept { return !IsEmpty(); }

private:
    HANDLE handle_ = nullptr;
};

// Moves the handle into a heap holder shared by several users; the last one to
// let go closes it. If the holder cannot be allocated, the source keeps the
// handle and closes it as usual.
boost::shared_ptr<win_handle_t> ShareHandle(win_handle_t&& handle);

}  // namespace win
