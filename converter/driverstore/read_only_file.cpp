/*
 * Opens a file read-only with one plain attempt, then at most one retry chosen by the first error
 * code; any remaining failure throws.
 */
#include "converter/driverstore/read_only_file.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"

namespace win {
namespace {

HANDLE Open(const std::wstring& path, DWORD share, DWORD flags)
{
    return ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace

win_handle_t OpenReadOnly(const std::wstring& path)
{
    HANDLE file = Open(path, FILE_SHARE_READ, 0);
    if (file == INVALID_HANDLE_VALUE) {
        // Read at once so the retry is chosen from the first attempt's error.
        const DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED)
            file = Open(path, FILE_SHARE_READ, FILE_FLAG_BACKUP_SEMANTICS);
        else if (code == ERROR_SHARING_VIOLATION)
            file = Open(path, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
        else
            ::SetLastError(code);
    }
    if (file == INVALID_HANDLE_VALUE)
        throw exc::win_sys_exc_t("Failed to open file [%1] in readonly mode.", strings::WideToUtf8NoThrow(path),
                                 ::GetLastError());
    return win_handle_t(file);
}

}  // namespace win
