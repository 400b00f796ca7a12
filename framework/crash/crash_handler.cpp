/*
 * Installs a process-wide unhandled-exception filter that writes a dump, runs the registered crash
 * handlers and then returns the answer of the filter installed before it. Install also routes
 * uncaught C++ exceptions to that filter. It keeps stack room for overflow handling on its own
 * thread and, through a TLS callback, on every thread started later. A stack overflow is handled
 * on a fresh fiber, with filter_call_t carrying the pointers in and the filter's answer back out.
 */
#include "framework/crash/crash_handler.h"

#include "framework/crash/dump_gen.h"
#include "framework/crash/fresh_fiber.h"
#include "framework/crash/overflow_reserve.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/system/module_info.h"
#include "framework/win/paths.h"

#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace crash {
namespace {

constexpr DWORD kStackOverflow = 0xC00000FD;

// Non-continuable, so the exception cannot come back here.
[[noreturn]] void RaiseUncaughtCppException()
{
    ::RaiseException(kUncaughtCppException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // Keeps the [[noreturn]] promise should RaiseException ever return.
    std::abort();
}

// Set once the handler is installed: from then on every new thread keeps
// stack room for its own overflow.
std::atomic<bool> g_reserveOnNewThreads{false};

void NTAPI OnThreadEvent(void*, DWORD reason, void*)
{
    // Only thread starts reserve, so threads already running when Install ran get no reserve of
    // their own.
    if (reason == DLL_THREAD_ATTACH && g_reserveOnNewThreads.load(std::memory_order_acquire))
        win32::ReserveStackForOverflow();
}

// The loader calls the executable's TLS callbacks on every thread start.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK zorvo_crash_thread_callback =
    &OnThreadEvent;

struct filter_call_t {
    EXCEPTION_POINTERS* pointers;
    LONG result;
};

void HandleOnFiber(void* context)
{
    auto* call = static_cast<filter_call_t*>(context);
    call->result = crash_handler_t::Instance().HandleException(call->pointers);
}

bool IsStackOverflow(const EXCEPTION_POINTERS* pointers)
{
    return pointers && pointers->ExceptionRecord && pointers->ExceptionRecord->ExceptionCode == kStackOverflow;
}

}  // namespace

crash_handler_t& crash_handler_t::Instance()
{
    static crash_handler_t instance;
    return instance;
}

crash_handler_t::crash_handler_t()
    : dumpBaseName(L"QM"), handlers_(boost::make_shared<deinit_seq_t>()), previousFilter_(nullptr)
{
}

void crash_handler_t::Install() noexcept
{
    try {
        const LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(&TopLevelFilter);
        // Chaining to ourselves would call the filter again without end.
        if (previous != &TopLevelFilter)
            previousFilter_ = previous;
        // std::terminate, which runs for a C++ exception nothing catches, now raises
        // kUncaughtCppException so the crash filter sees it.
        std::set_terminate(&RaiseUncaughtCppException);
        win32::ReserveStackForOverflow();
        // Stored after this thread's own reserve; the release store pairs with the acquire load in
        // OnThreadEvent.
        g_reserveOnNewThreads.store(true, std::memory_order_release);
        try {
            InitCrashFolder();
        } catch (const std::exception& e) {
            logging::LogErrorWithException("Cannot initialize crash folder path", e);
        }
    } catch (const std::exception& e) {
        logging::LogErrorWithException("Cannot supersede crash handler.", e);
    }
}

void crash_handler_t::InstallForLogFile(const std::string& logPath) noexcept
{
    Install();
    try {
        std::wstring folder;
        std::wstring name;
        fs::SplitFolderAndName(strings::AnsiToWide(logPath), folder, name);
        // A path with no folder part leaves crashFolder at the executable's folder that Install
        // set.
        if (!folder.empty())
            crashFolder = folder;
    } catch (const std::exception& e) {
        logging::LogErrorWithException("Cannot initialize crash folder path", e);
    }
    // Always resets the base name, replacing any name set before this call.
    dumpBaseName = L"QM";
}

LONG WINAPI crash_handler_t::TopLevelFilter(EXCEPTION_POINTERS* pointers)
{
    if (IsStackOverflow(pointers)) {
        filter_call_t call = {pointers, EXCEPTION_EXECUTE_HANDLER};
        // When no fiber can be made, control falls through and the crash is handled on the
        // overflowed stack anyway.
        if (win32::RunOnFreshFiber(&HandleOnFiber, &call))
            return call.result;
    }
    return Instance().HandleException(pointers);
}

LONG crash_handler_t::HandleException(EXCEPTION_POINTERS* pointers) noexcept
{
    try {
        GenerateDump(pointers);
        RunCrashHandlers();
        // The earlier filter gets the last word, so it still sees the crash after the dump and the
        // crash handlers have run.
        if (previousFilter_)
            return previousFilter_(pointers);
        return EXCEPTION_EXECUTE_HANDLER;
    } catch (const std::exception& e) {
        logging::LogErrorWithException("Cannot process an unhandled exception.", e);
        return EXCEPTION_EXECUTE_HANDLER;
    }
}

void crash_handler_t::InitCrashFolder()
{
    std::wstring name;
    fs::SplitFolderAndName(win::GetExecutablePath(), crashFolder, name);
}

void crash_handler_t::GenerateDump(EXCEPTION_POINTERS* pointers) noexcept
{
    try {
        logging::DefaultSection().Info("Trying to generate crash dump");
        // A new generator for each crash; CreateDumpGenerator never returns an empty pointer, so
        // Generate is called without a check.
        const boost::shared_ptr<win32::dump_gen_base_t> generator = win32::CreateDumpGenerator(crashFolder);
        generator->Generate(win32::kDumpKindConfigured, crashFolder, dumpBaseName, pointers);
    } catch (const std::exception& e) {
        logging::LogErrorWithException("Cannot generate crash dump.", e);
    }
}

void crash_handler_t::RunCrashHandlers() noexcept
{
    try {
        handlers_->Execute();
    } catch (const std::exception& e) {
        logging::LogError(e);
    }
}

}  // namespace crash
