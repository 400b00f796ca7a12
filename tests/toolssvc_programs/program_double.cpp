// A stand-in for an outside program that the service starts (netsh,
// ipconfig, ...). Tests copy it under each program's name beside the test
// executable, where a bare program name finds it first.
//
// Each call appends its command line, as GetCommandLineW gives it, in UTF-8
// and followed by "\n", to calls.log in its own folder. It then follows
// <name>.script from that folder (<name> is its file name without ".exe"),
// one instruction a line; without a script it ends at once with exit code 0:
//   out <text>            writes the text to standard output; \r \n \t \\ and
//                         \xHH stand for their bytes
//   err <text>            the same to standard error
//   lines <count> <text>  writes <text><i>\r\n for i = 1 to count
//   sleep <ms>            waits
//   hang                  waits until it is killed
//   exit <code>           ends with the code (decimal, up to 4294967295)
// Everything goes through files because a service does not inherit a test's
// environment.

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring OwnPath()
{
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

// Calls of several copies may arrive at once (ping processes run side by
// side): each appends its line in one write, retrying while another holds the
// file.
void AppendCall(const std::wstring& logPath, const std::string& line)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const HANDLE file = ::CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            ::CloseHandle(file);
            return;
        }
        ::Sleep(10);
    }
}

std::string ReadWholeFile(const std::wstring& path)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

std::string Unescape(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'r')
            bytes += '\r';
        else if (next == 'n')
            bytes += '\n';
        else if (next == 't')
            bytes += '\t';
        else if (next == 'x' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            bytes += next;
    }
    return bytes;
}

void Write(DWORD stream, const std::string& bytes)
{
    const HANDLE handle = ::GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Runs one instruction; true when the program is to end with `exitCode`.
bool Perform(const std::string& word, const std::string& rest, UINT& exitCode)
{
    if (word == "out")
        Write(STD_OUTPUT_HANDLE, Unescape(rest));
    else if (word == "err")
        Write(STD_ERROR_HANDLE, Unescape(rest));
    else if (word == "lines") {
        const std::size_t blank = rest.find(' ');
        const unsigned long count = std::strtoul(rest.substr(0, blank).c_str(), nullptr, 10);
        const std::string text = blank == std::string::npos ? std::string() : Unescape(rest.substr(blank + 1));
        for (unsigned long i = 1; i <= count; ++i)
            Write(STD_OUTPUT_HANDLE, text + std::to_string(i) + "\r\n");
    } else if (word == "sleep")
        ::Sleep(std::strtoul(rest.c_str(), nullptr, 10));
    else if (word == "hang")
        for (;;)
            ::Sleep(1000);
    else if (word == "exit") {
        exitCode = std::strtoul(rest.c_str(), nullptr, 10);
        return true;
    }
    return false;
}

UINT RunScript(const std::string& script)
{
    UINT exitCode = 0;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (Perform(word, rest, exitCode))
            break;
    }
    return exitCode;
}

}  // namespace

int wmain()
{
    const std::wstring path = OwnPath();
    const std::size_t separator = path.rfind(L'\\');
    const std::wstring folder = path.substr(0, separator + 1);
    std::wstring name = path.substr(separator + 1);
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);

    AppendCall(folder + L"calls.log", ToUtf8(::GetCommandLineW()) + "\n");
    // ExitProcess: the code reaches the parent whole, 259 included.
    ::ExitProcess(RunScript(ReadWholeFile(folder + name + L".script")));
}
