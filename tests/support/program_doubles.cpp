/*
 * Finds the doubles beside the running test executable, writes each program's script file there,
 * and reads the shared calls log back as lines. The constructor and the destructor both clear the
 * log and every script, so each object starts from a folder free of earlier runs and leaves one
 * behind.
 */
#include "support/program_doubles.h"

#include "support/scratch_folder.h"

#include <windows.h>

#include <stdexcept>

namespace test {
namespace {

const wchar_t kCallsLog[] = L"calls.log";

std::wstring ExecutableFolder()
{
    // 32768 wide characters is the longest path the system accepts, so the module name is not cut
    // short. The string is then trimmed to the returned length and cut after its last backslash.
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size())));
    return path.substr(0, path.rfind(L'\\') + 1);
}

void WriteWholeFile(const std::wstring& path, const std::string& bytes)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create a script of a program double");
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    if (!ok || written != bytes.size())
        throw std::runtime_error("cannot write a script of a program double");
}

}  // namespace

program_doubles_t::program_doubles_t() : folder_(ExecutableFolder())
{
    Reset();
}

program_doubles_t::~program_doubles_t()
{
    Reset();
}

std::wstring program_doubles_t::PathOf(const std::wstring& program) const
{
    return folder_ + program + L".exe";
}

void program_doubles_t::SetScript(const std::wstring& program, const std::string& script)
{
    WriteWholeFile(folder_ + program + L".script", script);
}

std::vector<std::string> program_doubles_t::Calls() const
{
    const std::string text = ReadFileBytes(folder_ + kCallsLog);
    std::vector<std::string> calls;
    std::size_t start = 0;
    // Each '\n' ends one call, and text after the last '\n' is not returned. A missing log reads
    // as empty text, so the list is empty.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        calls.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return calls;
}

void program_doubles_t::Reset()
{
    ::DeleteFileW((folder_ + kCallsLog).c_str());
    // Scripts left behind by an earlier run that ended early go as well.
    WIN32_FIND_DATAW found;
    // Only files ending in ".script" in this folder are deleted; other files stay. If nothing
    // matches, the search handle is invalid and there is nothing to close.
    const HANDLE search = ::FindFirstFileW((folder_ + L"*.script").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        ::DeleteFileW((folder_ + found.cFileName).c_str());
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

}  // namespace test
