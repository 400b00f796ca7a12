// Holds a file open for writing, sharing reads only, until told to let go:
// file_holder <path> <ready event> <release event>. Exit code 1 when the file
// cannot be opened, 2 for bad arguments.

#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    const HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (!ready || !release)
        return 2;
    ::SetEvent(ready);
    ::WaitForSingleObject(release, 60000);
    ::CloseHandle(file);
    return 0;
}
