/*
 * Names, checks and shifts numbered generations of a file. BuildAgedFileName derives the name of
 * each age. CheckAgeFiles walks ages 0 to limit and opens every existing one for deletion.
 * AgeFiles runs that check, then moves files starting from the oldest, so no move lands on a name
 * still in use. Failures from either pass are rethrown with the name, extension and limit
 * attached.
 */
#include "framework/logging/files/aged_files.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/logging/files/log_fs.h"
#include "framework/strings/conversion.h"
#include "framework/win/file_ops.h"
#include "framework/win/handle.h"
#include "framework/win/paths.h"

#include <windows.h>

#include <string>

namespace fs {
namespace {

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    // The length test runs first, so CompareStringA only compares texts of equal length; the
    // invariant locale keeps the result independent of the user's language settings.
    return a.size() == b.size() &&
           ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                            static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool EndsWithNoCase(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

bool Exists(const std::wstring& path)
{
    return logging::LogFsApi().GetAttributes(ToLongPath(path)) != INVALID_FILE_ATTRIBUTES;
}

// Whether the file can be renamed or deleted now: the open fails with 32 while
// a reader holds it without delete sharing, as the move itself would.
void CheckDeletable(const std::string& utf8Path)
{
    const std::wstring path = strings::Utf8ToWide(utf8Path);
    logging::RefuseReparsePoint(path);
    // Asks for DELETE access while sharing everything, so the open fails only when another handle
    // refuses delete sharing; backup semantics let the same check open a folder.
    const win::win_handle_t handle(::CreateFileW(ToLongPath(path).c_str(), DELETE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle)
        throw exc::win_sys_exc_t("The file [%1] cannot be moved.", utf8Path, ::GetLastError());
}

void RethrowAgeFailure(const std::string& name, const std::string& extension, unsigned limit, const std::exception& e)
{
    exc::RethrowWithTrace("Cannot age file. File path: [%1]. Extension: [%2]. Ages limit: [%3].", name, extension,
                          std::to_string(limit), e);
}

}  // namespace

std::string BuildAgedFileName(const std::string& name, const std::string& extension, unsigned k)
{
    if (k == 0)
        return name;
    const std::string number = std::to_string(k);
    // Example: name "app.log.gz", extension ".log.gz" and k 2 give "app.2.log.gz".
    if (!extension.empty() && EndsWithNoCase(name, extension))
        return name.substr(0, name.size() - extension.size()) + "." + number + extension;
    const std::size_t dot = name.rfind('.');
    // A name without a dot gets the number appended: "app" at age 2 is "app.2", and a trailing dot
    // as in "app." takes only the digits, giving "app.2" too.
    if (dot == std::string::npos)
        return name + "." + number;
    if (dot + 1 == name.size())
        return name + number;
    const std::string bareExtension = extension.size() > 0 && extension[0] == '.' ? extension.substr(1) : extension;
    if (EqualsNoCase(name.substr(dot + 1), bareExtension))
        return name.substr(0, dot) + "." + number + "." + name.substr(dot + 1);
    // Any other name keeps its own suffix and gets the number after it: "app.txt" becomes
    // "app.txt.2".
    return name + "." + number;
}

void CheckAgeFiles(const std::string& name, const std::string& extension, unsigned limit)
{
    try {
        for (unsigned k = 0; k <= limit; ++k) {
            const std::string path = BuildAgedFileName(name, extension, k);
            if (Exists(strings::Utf8ToWide(path)))
                CheckDeletable(path);
        }
    } catch (const std::exception& e) {
        RethrowAgeFailure(name, extension, limit, e);
    }
}

void AgeFiles(const std::string& name, const std::string& extension, unsigned limit)
{
    CheckAgeFiles(name, extension, limit);
    try {
        // Counts down from limit to 0. With limit 2, the age-2 file is deleted, then age 1 moves
        // to 2 and age 0 to 1, each target freed by the step before.
        for (unsigned k = limit + 1; k-- > 0;) {
            const std::string path = BuildAgedFileName(name, extension, k);
            if (!Exists(strings::Utf8ToWide(path)))
                continue;
            if (k == limit)
                RemoveFile(path);
            else
                MoveFile(path, BuildAgedFileName(name, extension, k + 1));
        }
    } catch (const std::exception& e) {
        RethrowAgeFailure(name, extension, limit, e);
    }
}

}  // namespace fs
