#include "toolssvc/module_directory.h"

#include "framework/exc/win_sys_exc.h"

#include <windows.h>

namespace toolssvc {
namespace {

// Long enough for any path the system can hand out, with its long-path prefix.
constexpr DWORD kLongestPath = 32768;

}  // namespace

std::wstring GetExecutablePath()
{
    // GetModuleFileNameW cuts a path that does not fit and reports error 122
    // (and then writes no NUL): try again with a larger buffer.
    for (DWORD size = MAX_PATH;; size *= 2) {
        std::wstring path(size, L'\0');
        const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], size);
        const DWORD error = ::GetLastError();
        if (length == 0)
            throw exc::win_sys_exc_t("Fully-qualified path for the executable file cannot be retrieved.", error);
        if (length < size) {
            path.resize(length);
            return path;
        }
        if (size >= kLongestPath)
            throw exc::win_sys_exc_t("Fully-qualified path for the executable file cannot be retrieved.",
                                     ERROR_INSUFFICIENT_BUFFER);
    }
}

std::wstring GetModuleDirectory()
{
    return DirectoryOf(GetExecutablePath());
}

std::wstring DirectoryOf(const std::wstring& path)
{
    const std::size_t separator = path.rfind(L'\\');
    if (separator == std::wstring::npos)
        return path + L"\\";
    return path.substr(0, separator + 1);
}

}  // namespace toolssvc
