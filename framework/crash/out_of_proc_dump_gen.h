#pragma once
// The out-of-process generator, the default: it writes the dump program to a
// temporary file and runs it against the crashed process, which it hands over
// as an inherited handle. The dump is written from a second process, away from
// the damaged threads and stack.

#include "framework/crash/dump_gen.h"
#include "framework/win/handle.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace crash {
namespace win32 {

// The dumps of one name that the dump program keeps, the new one included.
constexpr unsigned kDumpProgramLimit = 20;

// What the dump program is told on its command line.
struct dump_command_t {
    std::wstring programPath;
    // A handle of the crashed process that the program inherits.
    std::int64_t processHandle;
    // Address of the EXCEPTION_POINTERS in the crashed process; 0 for none.
    std::int64_t pointers;
    DWORD threadId;
    std::uint32_t dumpType;
    unsigned limit;
    std::wstring folder;
    std::wstring name;
};

// The text in double quotes, read back unchanged by CommandLineToArgvW:
// backslashes right before the closing quote are doubled.
std::wstring QuoteArgument(const std::wstring& text);

// Program path, handle, pointers, thread id, dump type, limit, folder (an
// empty one as ".") and name + "_crash_", separated by blanks.
std::wstring BuildDumpCommandLine(const dump_command_t& command);

// Starts the program with handle inheritance and waits for it at most
// `waitMs`; a program still running then is ended. Throws when it cannot be
// started, does not end in time or exits with a code other than 0.
void RunDumpProgram(const std::wstring& programPath, const std::wstring& commandLine, DWORD waitMs);

// The text of an exit code of the dump program; any other code gives its own
// decimal number.
std::string GetDumpProgramExitText(DWORD code);

class COutOfProcDumpGen : public dump_gen_base_t {
public:
    // Writes the program into the temporary folder, or into `crashFolder`
    // when that cannot be used, and keeps it open for deletion on close.
    explicit COutOfProcDumpGen(const std::wstring& crashFolder);

    // Logs the backtrace and runs the program. A stack overflow writes no
    // trace line: the crash filter has already moved to a fresh fiber for it.
    void Generate(int kind, const std::wstring& folder, const std::wstring& name,
                  EXCEPTION_POINTERS* pointers) override;

    const std::wstring& ProgramPath() const { return programPath_; }

private:
    static std::wstring MakeProgramPath(const std::wstring& crashFolder);
    void WriteProgram();
    void Run(int kind, const std::wstring& folder, const std::wstring& name, EXCEPTION_POINTERS* pointers);

    std::wstring programPath_;
    // Opened with delete-on-close: the file goes with the generator.
    win::win_handle_t programFile_;
    // A real handle of this process that the program inherits.
    win::win_handle_t ownProcess_;
};

boost::shared_ptr<dump_gen_base_t> CreateOutOfProcDumpGen(const std::wstring& crashFolder);

}  // namespace win32
}  // namespace crash
