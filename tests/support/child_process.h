#pragma once
// Runs a program of the test tree as a child process and collects what it
// writes, so a test can check process-wide values in a fresh process.

#include <windows.h>

#include <string>
#include <vector>

namespace test {

struct child_result_t {
    DWORD exitCode = 0;
    // Standard output and standard error, interleaved as written.
    std::string output;

    std::vector<std::string> Lines() const;
};

// The folder of the running test executable, where the test programs are
// built, without a final backslash.
std::wstring TestProgramFolder();

// Runs `program` with `arguments` and waits for it to end. A child that runs
// longer than `timeoutMs` is ended and the call throws std::runtime_error, as
// it does when the program cannot be started.
child_result_t RunChild(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = 60000);

}  // namespace test
