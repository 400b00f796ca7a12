#pragma once
// The two calls a file write makes that tests must control: WriteFile itself
// and the pause between two attempts. Wine does not enforce locked ranges
// against WriteFile, so lock violations can only be shown through a made-up
// implementation put in place with scoped_file_write_api_t.

#include <windows.h>

#include <cstdint>

namespace win {

class file_write_api_t {
public:
    virtual ~file_write_api_t() = default;
    // WriteFile's contract: FALSE with the thread's last error on failure.
    virtual BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* overlapped) = 0;
    // Waits between two write attempts.
    virtual void Pause(std::uint32_t milliseconds) = 0;
};

// The implementation in use: the system's, unless a scoped replacement lives.
file_write_api_t& FileWriteApi();

// Puts `api` in place of the current implementation until destroyed, then
// restores the previous one. The caller keeps `api` alive.
class scoped_file_write_api_t {
public:
    explicit scoped_file_write_api_t(file_write_api_t& api);
    ~scoped_file_write_api_t();
    scoped_file_write_api_t(const scoped_file_write_api_t&) = delete;
    scoped_file_write_api_t& operator=(const scoped_file_write_api_t&) = delete;

private:
    file_write_api_t* previous_;
};

}  // namespace win
