#pragma once
// A folder of a test's own below %TEMP%\ZorvoTest, removed with everything in
// it (read-only files included) when the object goes. Paths may grow past
// MAX_PATH: the folder works on the long-path forms itself and hands out plain
// paths.

#include <windows.h>

#include <string>
#include <vector>

namespace test {

class scratch_folder_t {
public:
    scratch_folder_t();
    ~scratch_folder_t();
    scratch_folder_t(const scratch_folder_t&) = delete;
    scratch_folder_t& operator=(const scratch_folder_t&) = delete;

    // Plain path, without a final backslash.
    const std::wstring& Path() const { return path_; }
    std::wstring Join(const std::wstring& name) const { return path_ + L"\\" + name; }

    // Creates every missing folder of `relative` below Path() and returns the
    // plain path of the last one.
    std::wstring CreateFolder(const std::wstring& relative);
    // Copies a file to `relative` below Path(); returns the plain target path.
    std::wstring CopyIn(const std::wstring& source, const std::wstring& relative);
    // Writes `text` as the whole file `relative`; returns its plain path.
    std::wstring WriteFile(const std::wstring& relative, const std::string& text);
    // A file with the bytes; its last-write time (which Wine also reports as
    // its creation time) is set when `writeTime` is not null.
    void PutFile(const std::wstring& name, const std::string& bytes = std::string(),
                 const FILETIME* writeTime = nullptr) const;
    // Names of the plain files directly in the folder, sorted.
    std::vector<std::wstring> FileNames() const;

private:
    std::wstring path_;
};

// "\\?\" followed by a plain drive path.
std::wstring LongPathForm(const std::wstring& path);
// Names of the plain files directly in a folder, sorted.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder);
// Names of the files and folders directly in a folder, sorted.
std::vector<std::wstring> EntryNamesIn(const std::wstring& folder);
// Whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
// Deletes a folder with everything below it; read-only files too.
void DeleteFolderTree(const std::wstring& path);

}  // namespace test
