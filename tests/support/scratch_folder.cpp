/*
 * Each object creates its own subfolder, named by NewGuidText, under a shared folder in the user's
 * temp folder, and deletes the whole tree when it goes. Creating, copying, writing and removing go
 * through LongPathForm, so trees deeper than MAX_PATH still work. Relative names are joined onto
 * the folder's path with Join. Free helpers list, read, test and delete files at any path.
 */
#include "support/scratch_folder.h"

#include "support/scratch_key.h"

#include <algorithm>
#include <stdexcept>

namespace test {
namespace {

void Check(bool ok, const std::string& what)
{
    // GetLastError is read while the message is built, before another call can change it.
    if (!ok)
        throw std::runtime_error(what + " failed with " + std::to_string(::GetLastError()));
}

// The sorted names of the entries directly in `folder` that `keep` accepts.
template <typename Keep>
std::vector<std::wstring> NamesIn(const std::wstring& folder, Keep keep)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    // "." and ".." come back like any other entry, so each `keep` must decide about them. A
    // missing folder gives an empty list, not an error.
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (keep(found))
            names.push_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // Sorting makes the order the same on every file system. It compares character codes, so "B"
    // comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

void CreateOne(const std::wstring& path)
{
    // A folder that already exists counts as success, so this can be called for every level of a
    // path.
    Check(::CreateDirectoryW(LongPathForm(path).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS,
          "CreateDirectoryW");
}

// Removes depth first. Files have their attributes reset so that read-only ones can be deleted,
// and each folder is removed once it is empty. Failures are ignored.
void RemoveTree(const std::wstring& longPath)
{
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW((longPath + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = longPath + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(longPath.c_str());
}

}  // namespace

std::wstring LongPathForm(const std::wstring& path)
{
    // A path that already has the prefix is left as it is, so calling this twice never doubles it.
    // For example, "C:\x" becomes "\\?\C:\x".
    return path.compare(0, 4, L"\\\\?\\") == 0 ? path : L"\\\\?\\" + path;
}

scratch_folder_t::scratch_folder_t()
{
    std::vector<wchar_t> temp(MAX_PATH + 1);
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    // length counts characters without the terminator; a length that reaches the buffer size means
    // the buffer was too small.
    Check(length > 0 && length < temp.size(), "GetTempPathW");
    std::wstring base(temp.data(), length);
    // The temp path ends in a backslash, which is trimmed here because one is added back.
    if (base.back() == L'\\')
        base.pop_back();
    base += L"\\ZorvoTest";
    CreateOne(base);
    path_ = base + L"\\" + NewGuidText();
    CreateOne(path_);
}

scratch_folder_t::~scratch_folder_t()
{
    RemoveTree(LongPathForm(path_));
}

std::wstring scratch_folder_t::CreateFolder(const std::wstring& relative)
{
    std::wstring path = path_;
    std::size_t start = 0;
    // Creates each level in turn and skips empty pieces. For example, "a\\b\" creates path\a and
    // then path\a\b.
    while (start < relative.size()) {
        std::size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos)
            end = relative.size();
        if (end > start) {
            path += L"\\" + relative.substr(start, end - start);
            CreateOne(path);
        }
        start = end + 1;
    }
    return path;
}

std::wstring scratch_folder_t::CopyIn(const std::wstring& source, const std::wstring& relative)
{
    const std::wstring target = Join(relative);
    // FALSE lets the copy overwrite an existing target.
    Check(::CopyFileW(LongPathForm(source).c_str(), LongPathForm(target).c_str(), FALSE), "CopyFileW");
    return target;
}

std::wstring scratch_folder_t::WriteFile(const std::wstring& relative, const std::string& text)
{
    const std::wstring target = Join(relative);
    PutFile(relative, text);
    return target;
}

void scratch_folder_t::PutFile(const std::wstring& name, const std::string& bytes, const FILETIME* writeTime) const
{
    const HANDLE file = ::CreateFileW(LongPathForm(Join(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(file != INVALID_HANDLE_VALUE, "CreateFileW");
    DWORD written = 0;
    // With writeTime, both the creation time and the last-write time are set to it; the access
    // time is left alone. ::WriteFile is the Win32 call, not the member.
    const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && (!writeTime || ::SetFileTime(file, writeTime, nullptr, writeTime));
    ::CloseHandle(file);
    Check(ok, "WriteFile");
}

std::vector<std::wstring> scratch_folder_t::FileNames() const
{
    return FileNamesIn(path_);
}

std::vector<std::wstring> FileNamesIn(const std::wstring& folder)
{
    return NamesIn(folder, [](const WIN32_FIND_DATAW& found) {
        return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    });
}

std::vector<std::wstring> EntryNamesIn(const std::wstring& folder)
{
    return NamesIn(folder, [](const WIN32_FIND_DATAW& found) {
        const std::wstring name = found.cFileName;
        return name != L"." && name != L"..";
    });
}

std::string ReadFileBytes(const std::wstring& path)
{
    // Write sharing lets a file still open for writing elsewhere be read. A file that cannot be
    // opened gives the same empty result as an empty file.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    while (::ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    ::CloseHandle(file);
    return bytes;
}

bool FileExists(const std::wstring& path)
{
    // Also true for folders.
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DeleteFolderTree(const std::wstring& path)
{
    RemoveTree(LongPathForm(path));
}

}  // namespace test
