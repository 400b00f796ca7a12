#include "support/child_process.h"

#include <stdexcept>
#include <thread>

namespace test {
namespace {

class owned_handle_t {
public:
    explicit owned_handle_t(HANDLE handle = nullptr) : handle_(handle) {}
    ~owned_handle_t() { Reset(); }
    owned_handle_t(const owned_handle_t&) = delete;
    owned_handle_t& operator=(const owned_handle_t&) = delete;

    HANDLE Get() const { return handle_; }
    HANDLE* Out() { return &handle_; }
    void Reset()
    {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

std::runtime_error Failure(const char* what)
{
    return std::runtime_error(std::string(what) + " failed with " + std::to_string(::GetLastError()));
}

std::string ReadAll(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

}  // namespace

std::vector<std::string> child_result_t::Lines() const
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::wstring TestProgramFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    return path.substr(0, path.find_last_of(L"\\/"));
}

child_result_t RunChild(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs)
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    owned_handle_t readEnd;
    owned_handle_t writeEnd;
    if (!::CreatePipe(readEnd.Out(), writeEnd.Out(), &inherit, 0))
        throw Failure("CreatePipe");
    ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process))
        throw Failure("CreateProcessW");
    const owned_handle_t processHandle(process.hProcess);
    const owned_handle_t threadHandle(process.hThread);
    // Only the child may hold the write end, or the pipe never reports its end.
    writeEnd.Reset();

    child_result_t result;
    std::thread reader([&] { result.output = ReadAll(readEnd.Get()); });
    const DWORD waited = ::WaitForSingleObject(processHandle.Get(), timeoutMs);
    if (waited != WAIT_OBJECT_0)
        ::TerminateProcess(processHandle.Get(), 1);
    reader.join();
    if (waited != WAIT_OBJECT_0)
        throw std::runtime_error("the child did not end in time");
    ::GetExitCodeProcess(processHandle.Get(), &result.exitCode);
    return result;
}

}  // namespace test
