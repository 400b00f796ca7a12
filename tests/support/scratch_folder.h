#pragma once
// A folder of a test's own below %TEMP%\ZorvoTest, removed with everything in
// it when the object goes. Paths may grow past MAX_PATH: the folder works on
// the long-path forms itself and hands out plain paths.

#include <string>

namespace test {

class scratch_folder_t {
public:
    scratch_folder_t();
    ~scratch_folder_t();
    scratch_folder_t(const scratch_folder_t&) = delete;
    scratch_folder_t& operator=(const scratch_folder_t&) = delete;

    // Plain path, without a final backslash.
    const std::wstring& Path() const { return path_; }

    // Creates every missing folder of `relative` below Path() and returns the
    // plain path of the last one.
    std::wstring CreateFolder(const std::wstring& relative);
    // Copies a file to `relative` below Path(); returns the plain target path.
    std::wstring CopyIn(const std::wstring& source, const std::wstring& relative);
    // Writes `text` as the whole file `relative`; returns its plain path.
    std::wstring WriteFile(const std::wstring& relative, const std::string& text);

private:
    std::wstring path_;
};

// "\\?\" followed by a plain drive path.
std::wstring LongPathForm(const std::wstring& path);

}  // namespace test
