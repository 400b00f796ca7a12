#pragma once
// The doubles of outside programs (netsh, ipconfig, ...) that the build
// copies beside a suite's executable: what they were called with and what
// they do. See tests/toolssvc_programs/program_double.cpp for the script
// instructions.
//
// The doubles share one folder and one calls.log, so tests that use them run
// one after the other; each object starts and ends with a clean folder.

#include <string>
#include <vector>

namespace test {

class program_doubles_t {
public:
    // The folder of the running test executable.
    program_doubles_t();
    ~program_doubles_t();
    program_doubles_t(const program_doubles_t&) = delete;
    program_doubles_t& operator=(const program_doubles_t&) = delete;

    // With a trailing "\".
    const std::wstring& Folder() const { return folder_; }
    // The full path of the double of a program ("netsh").
    std::wstring PathOf(const std::wstring& program) const;
    // What the program does on its next calls; replaces an earlier script.
    void SetScript(const std::wstring& program, const std::string& script);
    // Every call's command line so far, oldest first, as UTF-8.
    std::vector<std::string> Calls() const;
    // Forgets calls and scripts.
    void Reset();

private:
    std::wstring folder_;
};

}  // namespace test
