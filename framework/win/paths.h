#pragma once
// Text operations on Windows paths.

#include <string>

namespace fs {

// True for "\\?\UNC..." (any case) and for any other path that begins with
// "\\" but not "\\?\"; false for everything else, including "//server".
bool IsUncPath(const std::wstring& path);

}  // namespace fs
