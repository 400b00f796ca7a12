#pragma once
// A folder of a test's own below the temporary folder, built and read with
// the plain file functions and removed with everything in it when the object
// goes (read-only files included).

#include <windows.h>

#include <string>
#include <vector>

namespace test {

// Names of the plain files directly in a folder, sorted.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder);

class scratch_folder_t {
public:
    // Creates %TEMP%\ZorvoTest-<new GUID>.
    scratch_folder_t();
    ~scratch_folder_t();

    scratch_folder_t(const scratch_folder_t&) = delete;
    scratch_folder_t& operator=(const scratch_folder_t&) = delete;

    // Without a final backslash.
    const std::wstring& Path() const { return path_; }
    std::wstring Join(const std::wstring& name) const { return path_ + L"\\" + name; }

    // A file with the bytes; its last-write time (which Wine also reports as
    // its creation time) is set when `writeTime` is not null.
    void PutFile(const std::wstring& name, const std::string& bytes = std::string(),
                 const FILETIME* writeTime = nullptr) const;
    // Names of the plain files directly in the folder, sorted.
    std::vector<std::wstring> FileNames() const { return FileNamesIn(path_); }

private:
    std::wstring path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
// Deletes a folder with everything below it; read-only files too.
void DeleteFolderTree(const std::wstring& path);

}  // namespace test
