#pragma once
// The file-system calls through which the log guards its folder, files and
// archives: the log may run as LocalSystem in a folder that ordinary users can
// reach, so the folders it creates get an explicit DACL, and it refuses to
// follow reparse points planted in its place. Behind one seam because Wine
// keeps neither folder DACLs nor reparse points.

#include <windows.h>

#include <string>

namespace logging {

// SYSTEM and Administrators full control, Users read; not inherited from the
// parent, and inherited by what is created inside.
extern const wchar_t kLogFolderSddl[];

class log_fs_api_t {
public:
    virtual ~log_fs_api_t() = default;
    // INVALID_FILE_ATTRIBUTES when the path does not exist or cannot be asked.
    virtual DWORD GetAttributes(const std::wstring& path) = 0;
    // Creates one folder with the descriptor of `sddl`; ERROR_SUCCESS or the
    // failure's code.
    virtual DWORD CreateFolder(const std::wstring& path, const wchar_t* sddl) = 0;
};

// The calls in use: the system's unless a replacement is in place.
log_fs_api_t& LogFsApi();

// Puts a replacement in place until destroyed. Replacements nest; make and
// destroy them while no other thread logs.
class scoped_log_fs_api_t {
public:
    explicit scoped_log_fs_api_t(log_fs_api_t& replacement);
    ~scoped_log_fs_api_t();
    scoped_log_fs_api_t(const scoped_log_fs_api_t&) = delete;
    scoped_log_fs_api_t& operator=(const scoped_log_fs_api_t&) = delete;

private:
    log_fs_api_t* previous_;
};

// Throws exc::runtime_exc_t when the path exists and is a reparse point.
void RefuseReparsePoint(const std::wstring& path);
// Creates every missing folder of the path's folder part (everything before
// the last separator), each with kLogFolderSddl; existing folders are left
// as they are. Then refuses a log folder that is a reparse point.
void CreateLogFolders(const std::wstring& filePath);

}  // namespace logging
