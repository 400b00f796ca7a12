#include "framework/win/folders.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/system/common_lib_ctx.h"
#include "framework/win/handle.h"
#include "framework/win/impersonation_session.h"
#include "framework/win/paths.h"
#include "framework/win/privileges.h"
#include "framework/win/unique_resource.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cwchar>
#include <vector>

namespace fs {
namespace {

using session_ptr_t = boost::shared_ptr<win::win_impersonation_session_t>;

void CheckAccess(const util::CUtfString& path)
{
    CCommonLibCtx::Instance()->CheckFilesAccess(path);
}

session_ptr_t SessionFor(const std::wstring& path)
{
    return CCommonLibCtx::Instance()->ShareRegistry().GetSessionForPath(path);
}

// ERROR_SUCCESS when the pattern matches something, else the search's error.
DWORD FindFirstError(const std::wstring& pattern)
{
    WIN32_FIND_DATAW data;
    const HANDLE found = ::FindFirstFileW(pattern.c_str(), &data);
    if (found == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    const win::find_handle_t closer(found);
    return ERROR_SUCCESS;
}

bool IsNotFound(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_NO_MORE_FILES;
}

void WarnIdentityFailure(const char* text, const std::wstring& path, DWORD code)
{
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NET_NAME)
        return;
    logging::DefaultSection().Warning(strings::Format(std::string(text) + " path: [%1], code: [%2], descr: [%3]",
                                                      strings::WideToUtf8NoThrow(path),
                                                      static_cast<unsigned long>(code), exc::GetWin32ErrorText(code)));
}

// The attributes of what the path names when it opens for reading its
// identity. A sharing violation still proves that something is there; its
// attributes then come from the directory entry, 0 when even that fails.
boost::optional<DWORD> ProbeIdentity(const std::wstring& path)
{
    const win::win_handle_t handle(::CreateFileW(path.c_str(), SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_SHARING_VIOLATION) {
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
        }
        WarnIdentityFailure("Unexpected error while opening file handle.", path, code);
        return boost::none;
    }
    FILE_BASIC_INFO info = {};
    if (!::GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &info, sizeof(info))) {
        WarnIdentityFailure("Unexpected error while getting file information by handle.", path, ::GetLastError());
        return boost::none;
    }
    return info.FileAttributes;
}

bool IsFolderAttributes(const boost::optional<DWORD>& attributes)
{
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A search below a file fails with an error of its own (Wine: 123 for
// "file\*" and for "file\sub\*"); that is a plain "no folder here", not a
// failure to report.
bool IsFileOrBelowFile(const std::wstring& path)
{
    for (std::wstring at = RemoveTrailingSeparator(path); !at.empty(); at = GetParentPath(at)) {
        const DWORD attributes = ::GetFileAttributesW(at.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    return false;
}

[[noreturn]] void ReportExistenceFailure(const char* format, const std::wstring& path, DWORD code)
{
    const exc::win_sys_exc_t error(code);
    logging::LogErrorWithException(format, strings::WideToUtf8NoThrow(path), error);
    throw error;
}

// Searches once more with SeBackupPrivilege held; shares may refuse a plain
// listing to an account that may still back the files up.
DWORD FindFirstErrorWithBackupPrivilege(const std::wstring& pattern)
{
    const boost::shared_ptr<win::privileges::CPrivilege> privilege =
        win::privileges::CPrivilegeManager::Instance().Acquire(win::privileges::SeBackupPrivilege,
                                                               ::GetCurrentThreadId());
    return FindFirstError(pattern);
}

bool FileFound(const std::wstring& path, bool unc, bool shareRoot)
{
    if (unc && !shareRoot)
        return CanOpenForIdentity(ToLongPath(path));
    return true;
}

bool IsDriveRoot(const std::wstring& path)
{
    return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
}

// The prefixes, each ending in a separator, that name the folders above the
// last component; the root (drive, server and share, "\\?\" part) is passed.
std::vector<std::wstring> FolderPrefixes(const std::wstring& path, const std::wstring& separators)
{
    const auto next = [&](std::size_t from) {
        return from == std::wstring::npos ? from : path.find_first_of(separators, from);
    };
    const auto after = [](std::size_t at) { return at == std::wstring::npos ? at : at + 1; };
    std::size_t at = next(0);
    if (path.compare(0, 2, L"\\\\") == 0 || path.compare(0, 2, L"//") == 0) {
        at = next(2);
        at = at == std::wstring::npos ? at : next(at + 1);
        if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0 || path.compare(0, 8, L"//?/UNC/") == 0) {
            at = next(after(at));
            at = next(after(at));
        } else if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"//?/") == 0) {
            at = next(after(at));
        }
    }
    std::vector<std::wstring> prefixes;
    for (; at != std::wstring::npos; at = next(at + 1))
        prefixes.push_back(path.substr(0, at + 1));
    return prefixes;
}

[[noreturn]] void ThrowCreateDirectoryFailed(const std::wstring& name, DWORD code)
{
    throw exc::win_sys_exc_t("CreateDirectory(%1) function call failed.", strings::WideToUtf8NoThrow(name), code);
}

void CreateFolderRecursiveLevel(const std::wstring& path);

void CreateDriveFolder(const std::wstring& name)
{
    if (!::CreateDirectoryW(name.c_str(), nullptr))
        ThrowCreateDirectoryFailed(name, ::GetLastError());
}

void CheckRecursiveParent(const std::wstring& name, const std::wstring& parent)
{
    const auto invalid = [&] { throw exc::runtime_exc_t("Invalid folder path: [%1].", strings::WideToUtf8(name)); };
    if (parent.empty())
        invalid();
    if (name.compare(0, 2, L"\\\\") != 0)
        return;
    const std::size_t last = FindLastSeparator(name);
    if (IsUncShareRoot(name) || (last != std::wstring::npos && last > 0 && name[last - 1] == L'\\'))
        invalid();
}

void CreateFolderRecursiveLevel(const std::wstring& path)
{
    const std::wstring name = RemoveTrailingSeparator(path);
    if (FolderExistsUnchecked(name))
        return;
    if (name.size() > 1 && name.back() == L':')
        return CreateDriveFolder(name);
    const std::wstring parent = GetParentPath(name);
    CheckRecursiveParent(name, parent);
    CreateFolderRecursive(parent);
    if (::CreateDirectoryW(name.c_str(), nullptr))
        return;
    const DWORD code = ::GetLastError();
    // Another creator may have won the race; a file of that name has not.
    if (code == ERROR_ALREADY_EXISTS && FolderExistsUnchecked(name))
        return;
    ThrowCreateDirectoryFailed(name, code);
}

}  // namespace

std::wstring GetTempFolder()
{
    const DWORD length = ::GetTempPathW(0, nullptr);
    if (length == 0)
        throw exc::win_sys_exc_t("Cannot retrieve the path to the temporary directory. GetTempPath() failed.",
                                 ::GetLastError());
    std::vector<wchar_t> buffer(length + 1, L'\0');
    if (::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data()) == 0)
        throw exc::win_sys_exc_t("Cannot retrieve the path to the temporary directory. GetTempPath() failed.",
                                 ::GetLastError());
    return std::wstring(buffer.data(), ::wcsnlen(buffer.data(), buffer.size()));
}

std::wstring GetAllUsersProfileFolder()
{
    const wchar_t variable[] = L"%ALLUSERSPROFILE%";
    const DWORD size = ::ExpandEnvironmentStringsW(variable, nullptr, 0);
    if (size == 0)
        throw exc::win_sys_exc_t("Failed to get required characters for variable '%1'", "%ALLUSERSPROFILE%",
                                 ::GetLastError());
    std::vector<wchar_t> buffer(size, L'\0');
    if (::ExpandEnvironmentStringsW(variable, buffer.data(), size) == 0)
        throw exc::win_sys_exc_t("Failed to expand variable '%1'", "%ALLUSERSPROFILE%", ::GetLastError());
    return std::wstring(buffer.data(), ::wcsnlen(buffer.data(), buffer.size()));
}

std::wstring ExpandEnvironmentText(const std::wstring& text)
{
    DWORD size = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    // A variable may grow between the two calls: ask again with the new size.
    for (;;) {
        if (size == 0)
            throw exc::win_sys_exc_t("Failed to expand variable '%1'", strings::WideToUtf8NoThrow(text),
                                     ::GetLastError());
        std::vector<wchar_t> buffer(size, L'\0');
        const DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), buffer.data(), size);
        if (needed != 0 && needed <= size)
            return std::wstring(buffer.data(), ::wcsnlen(buffer.data(), buffer.size()));
        size = needed;
    }
}

bool FileExists(const std::string& utf8Path)
{
    CheckAccess(utf8Path);
    return FileExistsUnchecked(strings::Utf8ToWide(utf8Path));
}

bool FileExists(const std::wstring& path)
{
    CheckAccess(path);
    return FileExists(strings::WideToUtf8(path));
}

bool FileExistsUnchecked(const std::wstring& path)
{
    if (HasWildcards(path))
        return false;
    const session_ptr_t session = SessionFor(path);
    std::wstring name = RemoveTrailingSeparator(path);
    const bool shareRoot = IsUncShareRoot(name);
    const bool unc = IsUncPath(name);
    if (shareRoot)
        name = CombinePath(name, L"*");

    const DWORD code = FindFirstError(name);
    if (code == ERROR_SUCCESS)
        return FileFound(path, unc, shareRoot);
    if (IsNotFound(code)) {
        if (CanOpenForIdentity(ToLongPath(path)))
            return true;
        return shareRoot && ::GetFileAttributesW(RemoveTrailingSeparator(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    if (unc && FindFirstErrorWithBackupPrivilege(name) == ERROR_SUCCESS)
        return FileFound(path, unc, shareRoot);
    if (IsFileOrBelowFile(GetParentPath(RemoveTrailingSeparator(path))))
        return false;
    ReportExistenceFailure("Failed to check whether file '%1' exists.", path, code);
}

bool FolderExists(const std::wstring& path)
{
    CheckAccess(path);
    return FolderExistsUnchecked(path);
}

bool FolderExistsUnchecked(const std::wstring& path)
{
    if (HasWildcards(path))
        return false;
    const session_ptr_t session = SessionFor(path);
    const std::wstring name = RemoveTrailingSeparator(path);
    const bool shareRoot = IsUncShareRoot(name);
    const bool server = name.compare(0, 2, L"\\\\") == 0;

    const DWORD code = FindFirstError(CombinePath(name, L"*"));
    if (code == ERROR_SUCCESS)
        return !server || shareRoot || IsFolderAttributes(ProbeIdentity(path));
    if (IsNotFound(code))
        return IsFolderAttributes(ProbeIdentity(path));
    if (IsFileOrBelowFile(name))
        return false;
    ReportExistenceFailure("Failed to check whether folder '%1' exists.", path, code);
}

bool CanOpenForIdentity(const std::wstring& path)
{
    try {
        return ProbeIdentity(path).has_value();
    } catch (...) {
        return false;
    }
}

void CreateFolders(const std::string& utf8Path)
{
    CreateFolders(strings::Utf8ToWide(utf8Path), L"\\/");
}

void CreateFolders(const std::wstring& path, const std::wstring& separators)
{
    CheckAccess(path);
    const session_ptr_t session = SessionFor(path);
    const std::vector<std::wstring> prefixes = FolderPrefixes(path, separators);
    std::size_t missing = prefixes.size();
    while (missing > 0 && !FileExists(prefixes[missing - 1]))
        --missing;
    for (std::size_t i = missing; i < prefixes.size(); ++i)
        CreateFolder(prefixes[i]);
}

void CreateFolder(const std::wstring& path)
{
    try {
        CheckAccess(path);
        CreateFolderChain(path);
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to create directory '%1'.", strings::WideToUtf8NoThrow(path), e);
    }
}

void CreateFolderChain(const std::wstring& path)
{
    if (FolderExists(path))
        return;
    if (IsDriveRoot(path))
        throw exc::runtime_exc_t("Unable to create the specified mount point '%1'.", strings::WideToUtf8(path));
    std::wstring parent, name;
    SplitFolderAndName(path, parent, name);
    CreateFolderChain(parent);
    const std::wstring folder = CombinePath(parent, name);
    if (::CreateDirectoryW(folder.c_str(), nullptr))
        return;
    const DWORD code = ::GetLastError();
    // "Already exists" is success only when it is a folder that exists.
    if (code == ERROR_ALREADY_EXISTS && FolderExistsUnchecked(folder))
        return;
    throw exc::win_sys_exc_t("Failed to create folder. Folder path: [%1].", strings::WideToUtf8NoThrow(folder), code);
}

void CreateFolderRecursive(const std::wstring& path)
{
    try {
        CreateFolderRecursiveLevel(path);
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Cannot create folder. Folder path: [%1].", strings::WideToUtf8NoThrow(path), e);
    }
}

void CloseFindHandle(HANDLE& handle)
{
    const win::find_handle_t search(handle);
    handle = INVALID_HANDLE_VALUE;
}

}  // namespace fs
