// Writes the service's view of its own folder, as UTF-16, into the file named
// by its one argument: the module-directory test runs a copy of this program
// from a folder whose path is longer than MAX_PATH.

#include "toolssvc/module_directory.h"

#include <windows.h>

#include <exception>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    std::wstring text;
    try {
        text = toolssvc::GetModuleDirectory();
    } catch (const std::exception&) {
        return 3;
    }
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 4;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const BOOL ok = ::WriteFile(file, text.data(), size, &written, nullptr);
    ::CloseHandle(file);
    return ok && written == size ? 0 : 5;
}
