#include "framework/win/paths.h"

#include "framework/strings/case_table.h"

namespace fs {

bool IsUncPath(const std::wstring& path)
{
    if (strings::StartsWithNoCase(path, L"\\\\?\\UNC"))
        return true;
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return false;
    return path.compare(0, 2, L"\\\\") == 0;
}

}  // namespace fs
