// A program that installs the crash handler and then crashes the way its
// first argument says, for the crash handler's tests. Its log goes to standard
// output; before the crash it prints "process=<id>" and "thread=<id>" of the
// crashing thread.
//
//   zorvo_crash_program <case> <crash folder> [-temp <folder>] [-inproc] [-wait <ms>]
//
// Cases: av-main, av-worker, overflow-worker, overflow-fiber-worker,
// throw-main. -temp sets the temporary folder, -inproc switches the
// out-of-process dump program off, -wait bounds the wait for it.

#include "framework/crash/crash_handler.h"
#include "framework/logging/log.h"
#include "framework/system/settings.h"

#include <windows.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

void Print(const std::string& text)
{
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

class standard_output_t : public logging::receiver::log_file_t {
public:
    void Write(const std::string& message) override { Print(message); }
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

private:
    std::string path_;
    std::string terminator_ = "\r\n";
};

void PrintCrashingThread()
{
    Print("process=" + std::to_string(::GetCurrentProcessId()) +
          "\r\nthread=" + std::to_string(::GetCurrentThreadId()) + "\r\n");
}

// Not known to the compiler as null, so the write stays a plain memory access.
int* volatile g_nowhere = nullptr;
volatile unsigned g_depthLimit = 0xFFFFFFFF;

// The write through null is the crash the tests wait for, in the UBSan build too.
__attribute__((no_sanitize_undefined)) void AccessViolation()
{
    PrintCrashingThread();
    *g_nowhere = 1;
}

__attribute__((noinline)) unsigned Recurse(unsigned depth)
{
    volatile char frame[2048];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_depthLimit)
        return frame[0];
    return Recurse(depth + 1) + frame[0];
}

void StackOverflow()
{
    PrintCrashingThread();
    Recurse(0);
}

void StackOverflowOnFiber()
{
    ::ConvertThreadToFiber(nullptr);
    StackOverflow();
}

DWORD WINAPI Worker(void* parameter)
{
    reinterpret_cast<void (*)()>(parameter)();
    return 0;
}

void OnWorker(void (*crash)())
{
    const HANDLE thread = ::CreateThread(nullptr, 0, &Worker, reinterpret_cast<void*>(crash), 0, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
}

void Crash(const std::wstring& which)
{
    if (which == L"av-main")
        AccessViolation();
    else if (which == L"av-worker")
        OnWorker(&AccessViolation);
    else if (which == L"overflow-worker")
        OnWorker(&StackOverflow);
    else if (which == L"overflow-fiber-worker")
        OnWorker(&StackOverflowOnFiber);
    else if (which == L"throw-main") {
        PrintCrashingThread();
        throw std::runtime_error("nobody catches this");
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    logging::log_t::Instance()->SetReceiver(boost::make_shared<standard_output_t>());
    CCommonLibSettings settings;
    for (int i = 3; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"-temp" && i + 1 < argc) {
            ::SetEnvironmentVariableW(L"TMP", argv[i + 1]);
            ::SetEnvironmentVariableW(L"TEMP", argv[++i]);
        } else if (option == L"-inproc") {
            settings.outOfProcessDumps = false;
        } else if (option == L"-wait" && i + 1 < argc) {
            settings.dumpProgramWaitMs = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        }
    }
    const CCommonLibSettings::ScopedTestOverride values(settings);
    crash::crash_handler_t& handler = crash::crash_handler_t::Instance();
    handler.Install();
    handler.crashFolder = argv[2];
    Crash(argv[1]);
    return 1;
}
