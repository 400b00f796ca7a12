#pragma once
// The in-process minidump: dbghelp's MiniDumpWriteDump called from inside the
// crashed process, into a numbered ".mdmp" file of the crash folder.

#include "framework/crash/dump_gen.h"

#include <windows.h>

#include <dbghelp.h>

namespace crash {
namespace win32 {

class minidump_gen_t : public dump_gen_base_t {
public:
    // Loads dbghelp.dll (never freed) and finds MiniDumpWriteDump in it.
    minidump_gen_t();

    void Generate(int kind, const std::wstring& folder, const std::wstring& name,
                  EXCEPTION_POINTERS* pointers) override;

private:
    using write_dump_fn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

    write_dump_fn writeDump_;
    HMODULE dbgHelp_;
};

boost::shared_ptr<dump_gen_base_t> CreateMinidumpGen();

}  // namespace win32
}  // namespace crash
