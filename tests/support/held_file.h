#pragma once
// Keeps a file open while the object lives, sharing it with nobody (or only
// the given sharing), as another program holding the file would.

#include <windows.h>

#include <stdexcept>
#include <string>

namespace test {

class held_file_t {
public:
    explicit held_file_t(const std::wstring& path, DWORD share = 0)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot hold the file: " + std::to_string(::GetLastError()));
    }
    ~held_file_t() { ::CloseHandle(handle_); }
    held_file_t(const held_file_t&) = delete;
    held_file_t& operator=(const held_file_t&) = delete;

private:
    HANDLE handle_;
};

}  // namespace test
