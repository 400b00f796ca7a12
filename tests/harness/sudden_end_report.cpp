// Linked into every suite: when a suite ends before its tests have ended, it
// says so on standard error, with the test that was running.
//
// Google Test reports a crash on the test's own thread as a failure, but a
// crash on another thread, an abort or an exit from test code ends the process
// at once. Standard output goes to a file, where the C run-time buffers it, so
// without this such a suite leaves no trace of what happened.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

char g_runningTest[512] = "";
std::atomic<bool> g_testsEnded{false};

// Writes straight to the standard error handle: no heap, no run-time locks.
void Report(const char* what)
{
    char text[1024];
    const int length = std::snprintf(text, sizeof(text), "\n[harness] %s while running [%s]\n", what,
                                     g_runningTest[0] != '\0' ? g_runningTest : "no test");
    if (length <= 0)
        return;
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

LONG WINAPI ReportUnhandledException(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    HMODULE module = nullptr;
    char modulePath[MAX_PATH] = "?";
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<const char*>(record.ExceptionAddress), &module))
        ::GetModuleFileNameA(module, modulePath, MAX_PATH);
    char what[768];
    std::snprintf(what, sizeof(what), "unhandled exception 0x%08lx at %p (%s + 0x%llx) on thread %lu",
                  record.ExceptionCode, record.ExceptionAddress, modulePath,
                  static_cast<unsigned long long>(static_cast<const char*>(record.ExceptionAddress) -
                                                  reinterpret_cast<const char*>(module)),
                  ::GetCurrentThreadId());
    Report(what);
    return EXCEPTION_CONTINUE_SEARCH;
}

void ReportAbort(int)
{
    Report("abort");
}

void ReportEarlyExit()
{
    if (!g_testsEnded.load())
        Report("exit before the tests ended");
}

class running_test_listener_t : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::snprintf(g_runningTest, sizeof(g_runningTest), "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { g_runningTest[0] = '\0'; }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { g_testsEnded.store(true); }
};

// A death test's child runs one statement and is meant to end in it.
bool IsDeathTestChild()
{
    return std::strstr(::GetCommandLineA(), "gtest_internal_run_death_test") != nullptr;
}

struct sudden_end_report_t {
    sudden_end_report_t()
    {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        ::SetUnhandledExceptionFilter(&ReportUnhandledException);
        if (IsDeathTestChild())
            return;
        std::signal(SIGABRT, &ReportAbort);
        std::atexit(&ReportEarlyExit);
        std::set_terminate([] {
            Report("std::terminate");
            std::abort();
        });
        ::testing::UnitTest::GetInstance()->listeners().Append(new running_test_listener_t);
    }
};

const sudden_end_report_t report;

}  // namespace
