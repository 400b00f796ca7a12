/*
 * Writes an in-process minidump with dbghelp's MiniDumpWriteDump, which the constructor looks up
 * once. Each Generate call takes the next numbered ".mdmp" path in the crash folder and logs it.
 * It then creates the file and writes a dump of the type mapped from the kind. Failures are
 * rethrown with a message.
 */
#include "framework/crash/minidump_gen.h"

#include "framework/crash/dump_files.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/win/handle.h"

#include <boost/make_shared.hpp>

namespace crash {
namespace win32 {
namespace {

HMODULE LoadDbgHelp()
{
    const HMODULE module = ::LoadLibraryA("dbghelp.dll");
    if (!module)
        throw exc::win_sys_exc_t("Cannot load dbghelp.dll library.", ::GetLastError());
    return module;
}

// No sharing, and CREATE_ALWAYS overwrites an existing file; the returned owner closes the handle.
win::win_handle_t CreateBlankMinidump(const std::wstring& path)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw exc::win_sys_exc_t("Cannot create a blank minidump file. File path: [%1].",
                                 strings::WideToUtf8NoThrow(path), ::GetLastError());
    return win::win_handle_t(file);
}

}  // namespace

// A failure in either step is rethrown, so no generator exists without a writer.
minidump_gen_t::minidump_gen_t() : writeDump_(nullptr), dbgHelp_(nullptr)
{
    try {
        dbgHelp_ = LoadDbgHelp();
        writeDump_ =
            reinterpret_cast<write_dump_fn>(reinterpret_cast<void*>(::GetProcAddress(dbgHelp_, "MiniDumpWriteDump")));
        if (!writeDump_)
            throw exc::win_sys_exc_t("MiniDumpWriteDump function is not exported from the dbghelp dynamic library.",
                                     ::GetLastError());
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Minidump writer cannot be initialized.", e);
    }
}

void minidump_gen_t::Generate(int kind, const std::wstring& folder, const std::wstring& name,
                              EXCEPTION_POINTERS* pointers)
{
    try {
        const std::wstring path = GetNextDumpPath(name, folder, L"mdmp");
        logging::DefaultSection().Info(
            strings::Format("Writing dump. Dump path: %1.", strings::WideToUtf8NoThrow(path)));
        const win::win_handle_t file = CreateBlankMinidump(path);
        // ClientPointers is FALSE because the pointers are addresses in this process.
        MINIDUMP_EXCEPTION_INFORMATION exception = {::GetCurrentThreadId(), pointers, FALSE};
        const auto type = static_cast<MINIDUMP_TYPE>(GetDumpType(kind));
        // Without pointers, no exception stream is passed and the dump carries no exception
        // information.
        if (!writeDump_(::GetCurrentProcess(), ::GetCurrentProcessId(), file.Get(), type,
                        pointers ? &exception : nullptr, nullptr, nullptr))
            throw exc::win_sys_exc_t("MiniDumpWriteDump() function call has failed.", ::GetLastError());
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Crash details cannot be stored in minidump.", e);
    }
}

boost::shared_ptr<dump_gen_base_t> CreateMinidumpGen()
{
    return boost::make_shared<minidump_gen_t>();
}

}  // namespace win32
}  // namespace crash
