#include "framework/win/file_write_api.h"

#include "framework/synch/sleep.h"

#include <atomic>

namespace win {
namespace {

class system_file_write_api_t : public file_write_api_t {
public:
    BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* overlapped) override
    {
        return ::WriteFile(file, data, size, written, overlapped);
    }

    void Pause(std::uint32_t milliseconds) override { synch::SleepFor(milliseconds); }
};

std::atomic<file_write_api_t*> replacementApi{nullptr};

}  // namespace

file_write_api_t& FileWriteApi()
{
    if (file_write_api_t* replacement = replacementApi.load())
        return *replacement;
    // Never destroyed: log files are still written while the process exits.
    static file_write_api_t* const systemApi = new system_file_write_api_t();
    return *systemApi;
}

scoped_file_write_api_t::scoped_file_write_api_t(file_write_api_t& api) : previous_(replacementApi.exchange(&api)) {}

scoped_file_write_api_t::~scoped_file_write_api_t()
{
    replacementApi.store(previous_);
}

}  // namespace win
