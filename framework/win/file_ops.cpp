#include "framework/win/file_ops.h"

#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/system/common_lib_ctx.h"
#include "framework/win/impersonation_session.h"
#include "framework/win/paths.h"
#include "framework/win/restart_manager.h"

namespace fs {
namespace {

boost::shared_ptr<win::win_impersonation_session_t> SessionForFolderOf(const std::string& utf8Path)
{
    std::string folder, name;
    SplitFolderAndName(utf8Path, folder, name);
    return CCommonLibCtx::Instance()->ShareRegistry().GetSessionForPathUtf8(folder);
}

// The failure with its code; a sharing violation also names the holders of
// `lockedPath`.
[[noreturn]] void ThrowFileFailure(exc::win_sys_exc_t error, const std::string& lockedPath)
{
    if (error.GetCode() == ERROR_SHARING_VIOLATION) {
        const std::string lockers = win::DescribeFileLockers(lockedPath);
        if (!lockers.empty())
            error.AddMessage(lockers);
    }
    throw error;
}

[[noreturn]] void ThrowRemoveFailure(const std::wstring& path, DWORD code)
{
    const std::string utf8Path = strings::WideToUtf8NoThrow(path);
    ThrowFileFailure(exc::win_sys_exc_t("Failed to remove file [%1].", utf8Path, code), utf8Path);
}

bool IsMissing(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// The delete that failed with "access denied" again after taking away the
// read-only attribute; false when the file was not read-only.
bool RemoveReadOnly(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return false;
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (!::DeleteFileW(path.c_str()))
        ThrowRemoveFailure(path, ::GetLastError());
    return true;
}

}  // namespace

void RemoveFile(const std::string& utf8Path)
{
    CCommonLibCtx::Instance()->CheckFilesAccess(utf8Path);
    const auto session = SessionForFolderOf(utf8Path);
    RemoveFileUnchecked(strings::Utf8ToWide(utf8Path));
}

void RemoveFileUnchecked(const std::wstring& path)
{
    if (::DeleteFileW(path.c_str()))
        return;
    const DWORD code = ::GetLastError();
    if (IsMissing(code))
        return;
    if (code == ERROR_ACCESS_DENIED && RemoveReadOnly(path))
        return;
    ThrowRemoveFailure(path, code);
}

void MoveFile(const std::string& utf8Source, const std::string& utf8Target)
{
    CCommonLibCtx::Instance()->CheckFilesAccess(utf8Target);
    CCommonLibCtx::Instance()->CheckFilesAccess(utf8Source);
    try {
        const auto session = SessionForFolderOf(utf8Target);
        const std::wstring source = strings::Utf8ToWide(utf8Source);
        const std::wstring target = strings::Utf8ToWide(utf8Target);
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return;
        const DWORD code = ::GetLastError();
        ThrowFileFailure(exc::win_sys_exc_t("Failed to rename file [%1] to [%2].", utf8Source, utf8Target, code),
                         utf8Source);
    } catch (const exc::win_sys_exc_t&) {
        throw;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to rename file [%1] to [%2].", utf8Source, utf8Target, e);
    }
}

}  // namespace fs
