#pragma once
// Folders and existence tests on the file system: the special folders, file
// and folder existence that also works on shares, and folder creation with
// every missing parent.
//
// Functions whose names do not end in "Unchecked" first ask the common-library
// context whether the path may be used. Work on a UNC path runs under the
// impersonation session registered for its share, when there is one.

#include <windows.h>

#include <string>

namespace fs {

// GetTempPathW's text, with its trailing backslash.
std::wstring GetTempFolder();
// %ALLUSERSPROFILE% expanded.
std::wstring GetAllUsersProfileFolder();
// Every %NAME% of the text replaced by the variable's value; unknown names
// stay as written.
std::wstring ExpandEnvironmentText(const std::wstring& text);

// True for a file or a folder. A name with "*" or "?" names no file: false.
// "Not found" answers false; any other failure is logged as two error
// entries and thrown as exc::win_sys_exc_t.
bool FileExists(const std::string& utf8Path);
bool FileExists(const std::wstring& path);
bool FileExistsUnchecked(const std::wstring& path);

// True only for a folder: a file answers false.
bool FolderExists(const std::wstring& path);
bool FolderExistsUnchecked(const std::wstring& path);

// Whether the path opens for reading its identity (files and folders). Never
// throws; unexpected errors become a warning and false.
bool CanOpenForIdentity(const std::wstring& path);

// Creates every missing folder named before the last separator, so a file
// path gets the folders that hold the file. The UTF-8 form splits at "\" and
// "/"; the wide form at the characters of `separators`.
void CreateFolders(const std::string& utf8Path);
void CreateFolders(const std::wstring& path, const std::wstring& separators);

// CreateFolderChain after the access check; failures gain the message part
// "Failed to create directory '<path>'.".
void CreateFolder(const std::wstring& path);
// Creates the folder and its missing parents. A drive root that is missing
// cannot be created and throws exc::runtime_exc_t.
void CreateFolderChain(const std::wstring& path);
// The same with stricter checks of the path; every level of a failure adds
// the message part "Cannot create folder. Folder path: [<path>].".
void CreateFolderRecursive(const std::wstring& path);

// FindClose unless the handle is INVALID_HANDLE_VALUE; the holder is left
// INVALID_HANDLE_VALUE.
void CloseFindHandle(HANDLE& handle);

}  // namespace fs
