/*
 * Routes the log's attribute queries and folder creation through a replaceable interface whose
 * default calls Win32 directly, while a scoped object swaps in a replacement and puts the previous
 * one back when destroyed. CreateLogFolders walks up from the file's folder to the first one that
 * exists, creates the missing ones from the top down with the log folder descriptor, accepts a
 * folder another process made in between, and finally refuses a folder that is a reparse point.
 */
#include "framework/logging/files/log_fs.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/win/paths.h"
#include "framework/win/unique_resource.h"

#include <sddl.h>

#include <vector>

namespace logging {

const wchar_t kLogFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";

namespace {

class system_log_fs_api_t : public log_fs_api_t {
public:
    DWORD GetAttributes(const std::wstring& path) override { return ::GetFileAttributesW(path.c_str()); }

    DWORD CreateFolder(const std::wstring& path, const wchar_t* sddl) override
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // The descriptor must outlive CreateDirectoryW; owner holds it until the method returns,
        // on success and on failure alike.
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
            return ::GetLastError();
        const win::local_memory_t<void> owner(descriptor);
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
        return ::CreateDirectoryW(path.c_str(), &attributes) ? ERROR_SUCCESS : ::GetLastError();
    }
};

// A reference to the pointer, so the scoped replacement can reassign it; the system implementation
// is built on the first call.
log_fs_api_t*& CurrentApi()
{
    static system_log_fs_api_t system;
    static log_fs_api_t* current = &system;
    return current;
}

bool Exists(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

log_fs_api_t& LogFsApi()
{
    return *CurrentApi();
}

// Saving the previous pointer lets replacements nest: with A and then B in place, destroying B
// restores A, and destroying A restores the system calls.
scoped_log_fs_api_t::scoped_log_fs_api_t(log_fs_api_t& replacement) : previous_(CurrentApi())
{
    CurrentApi() = &replacement;
}

scoped_log_fs_api_t::~scoped_log_fs_api_t()
{
    CurrentApi() = previous_;
}

void RefuseReparsePoint(const std::wstring& path)
{
    const DWORD attributes = LogFsApi().GetAttributes(fs::ToLongPath(path));
    // A path that does not exist is not refused, so a log file that is yet to be created passes.
    if (Exists(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw exc::runtime_exc_t("The path [%1] is a reparse point and is not used for the log.",
                                 strings::WideToUtf8NoThrow(path));
}

void CreateLogFolders(const std::wstring& filePath)
{
    const std::wstring folder = fs::RemoveTrailingSeparator(fs::GetParentPath(filePath));
    if (folder.empty())
        return;
    // Walk up to the first folder that exists, then create downwards.
    std::vector<std::wstring> missing;
    // For "C:\Logs\A\svc.log" with only "C:\" present, the walk records "C:\Logs\A" and then
    // "C:\Logs", and stops at the root.
    for (std::wstring at = folder; !at.empty(); at = fs::RemoveTrailingSeparator(fs::GetParentPath(at))) {
        if (Exists(LogFsApi().GetAttributes(fs::ToLongPath(at))) || fs::GetRootName(at) == at)
            break;
        missing.push_back(at);
        // A name without a separator has no parent folder to look at, so the walk ends with it.
        if (fs::FindLastSeparator(at) == std::wstring::npos)
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const std::wstring longPath = fs::ToLongPath(*it);
        const DWORD code = LogFsApi().CreateFolder(longPath, kLogFolderSddl);
        // Another process may have made it meanwhile.
        if (code != ERROR_SUCCESS && !(code == ERROR_ALREADY_EXISTS && Exists(LogFsApi().GetAttributes(longPath))))
            throw exc::win_sys_exc_t("Failed to create folder. Folder path: [%1].", strings::WideToUtf8NoThrow(*it),
                                     code);
    }
    // Only the innermost folder is checked, after creation, so a folder planted by anyone is
    // caught as well.
    RefuseReparsePoint(folder);
}

}  // namespace logging
